// SPDX-License-Identifier: Apache-2.0
#include "printd/desktop/tray_texts.h"

namespace printd::desktop {

// Holds two parallel sets of messages, one per language, and fills in their placeholders. A caller
// takes a set by reference, reads a member and passes it through Format when the text carries %1
// or %2. The two sets have to stay in step: a placeholder used in one language needs its
// counterpart in the other, or a value goes missing from the message.
const TrayTexts& EnglishTrayTexts() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. The initializers must follow the order of the struct's members; a member left out would
  // be a null pointer, which Format would read through.
  static const TrayTexts texts{
      .running = "tillkit print service: running on ws://localhost:%1",
      .not_running = "tillkit print service: not running",
      .printers = "Printers",
      .no_printers = "No printers",
      .printers_unknown = "Looking for printers…",
      .default_mark = " (default)",
      .configured_on = "configured on %1",
      .no_port = "no port configured",
      .open_log = "Open the log…",
      .trusted_sites = "Trusted sites…",
      .stop_service = "Stop the print service",
      .start_service = "Start the print service",
      .quit = "Quit",
      .log_title = "tillkit-printd log",
      .trust_title = "Trusted sites",
      .sites_heading = "Sites allowed and blocked (tillkit-printd list):",
      .certificates_heading = "Trusted certificates (tillkit-printd trust list):",
      .trust_hint =
          "Change them with tillkit-printd allow | deny | forget ORIGIN and "
          "tillkit-printd trust add FILE.crt | remove NAME.",
      .none = "(none)",
      .cannot_run = "%1 could not be run: %2",
      .no_program = "%1 was not found beside this program nor on PATH",
      .refresh = "Refresh",
      .close = "Close",
      .stop_question = "Stop the print service? Web pages cannot print until it is started again.",
      .service_failed = "%1 failed:",
      .ready = "ready",
      .paper_out = "paper out",
      .paper_near_end = "paper near end",
      .paper_jam = "paper jam",
      .cover_open = "cover open",
      .offline = "off line",
      .paused = "stopped",
      .not_available = "not available",
  };
  return texts;
}

// Placeholders may stand wherever the grammar wants them: no_program ends with %1 here and begins
// with it in English.
const TrayTexts& ChineseTrayTexts() {
  static const TrayTexts texts{
      .running = "tillkit 打印服务：正在运行（ws://localhost:%1）",
      .not_running = "tillkit 打印服务：未运行",
      .printers = "打印机",
      .no_printers = "没有打印机",
      .printers_unknown = "正在查找打印机…",
      .default_mark = "（默认）",
      .configured_on = "已配置在 %1",
      .no_port = "未配置端口",
      .open_log = "查看日志…",
      .trusted_sites = "受信任的网站…",
      .stop_service = "停止打印服务",
      .start_service = "启动打印服务",
      .quit = "退出",
      .log_title = "tillkit-printd 日志",
      .trust_title = "受信任的网站",
      .sites_heading = "允许和阻止的网站（tillkit-printd list）：",
      .certificates_heading = "受信任的证书（tillkit-printd trust list）：",
      .trust_hint =
          "修改方法：tillkit-printd allow | deny | forget 网站，"
          "tillkit-printd trust add 证书.crt | remove 名称。",
      .none = "（无）",
      .cannot_run = "无法运行 %1：%2",
      .no_program = "在本程序旁边和 PATH 中都找不到 %1",
      .refresh = "刷新",
      .close = "关闭",
      .stop_question = "停止打印服务吗？在重新启动之前，网页将无法打印。",
      .service_failed = "%1 失败：",
      .ready = "就绪",
      .paper_out = "缺纸",
      .paper_near_end = "纸将用尽",
      .paper_jam = "卡纸",
      .cover_open = "纸仓盖打开",
      .offline = "离线",
      .paused = "已停止",
      .not_available = "不可用",
  };
  return texts;
}

// One pass over the template, so a value that itself contains "%1" is copied as it is and not
// expanded again.
std::string Format(const char* text, const std::string& first, const std::string& second) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // Reading p[1] is within bounds even for a final '%', where it is the terminating zero. A '%'
    // before another character is ordinary text: "50% of %1" with "A4" gives "50% of A4".
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      out += p[1] == '1' ? first : second;
      // Steps over the digit; the loop's own increment steps over the '%'.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace printd::desktop
