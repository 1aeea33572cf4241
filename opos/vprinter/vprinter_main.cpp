// SPDX-License-Identifier: Apache-2.0
// vprinter: the virtual receipt printer on the command line.
//   vprinter render FILE -o OUT.png [--paper 80|58] [--dpi N] [--logo PNG] [--gbk]
//   vprinter serve --listen ADDRESS:PORT | --tty LINK  --out DIR [--control ADDRESS:PORT]
//                  [--paper 80|58] [--dpi N] [--logo PNG] [--gbk]
//   vprinter control ADDRESS:PORT COMMAND...   (changes a serving printer's condition)
//   vprinter sample FILE [--paper 80|58]   (writes the demonstration receipt's bytes)
#include "opos/vprinter/control_server.h"
#include "opos/vprinter/print_server.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/sample_receipt.h"
#include "platform/durable_file.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <thread>

namespace {

// Turns the command line into one of four jobs and an exit status: 0 for success, 1 when the work
// fails, 2 for wrong usage. The control command is handled first, with its own argument form; the
// others share one option loop, and each then checks that it got what it needs. Serving opens the
// printer's port or terminal, then the optional control port, then installs the signal handlers,
// and runs the control loop on a second thread beside the printing loop. Both loops watch one stop
// flag.
constexpr const char* kUsage =
    "usage: vprinter render FILE -o OUT.png [--paper 80|58] [--dpi N] [--logo PNG] [--gbk]\n"
    "       vprinter serve --listen ADDRESS:PORT | --tty LINK  --out DIR [--control ADDRESS:PORT]\n"
    "                      [--drawer-closes MS]\n"
    "                      [--paper 80|58] [--dpi N] [--logo PNG] [--gbk]\n"
    "       vprinter control ADDRESS:PORT paper out|near-end|ok | cover open|closed | offline | online |\n"
    "                        normal | status | drawer open|closed\n"
    "       vprinter sample FILE [--paper 80|58]\n"
    "FILE - reads standard input. Notes about skipped commands go to OUT.png.txt (render, only when\n"
    "there are notes) or DIR/job-NNNN.txt (serve).\n";

// Set by the signal handler and by main once the printing loop has returned; both serving loops
// are handed it.
std::atomic<bool> g_stop{false};

// Only stores the flag, since little else is allowed inside a signal handler; the shutdown itself
// runs in main.
void OnSignal(int) { g_stop = true; }

int Usage(const std::string& why) {
  std::cerr << "vprinter: " << why << "\n" << kUsage;
  return 2;
}

// Takes the whole text or nothing: for "80x" stoi stops after 2 of 3 characters, so it is refused.
// Empty text and numbers too large for int make stoi throw, which also ends as false. `out` is
// written only on success, so a default in it survives a failure.
bool ParseNumber(const std::string& text, int low, int high, int& out) {
  try {
    size_t used = 0;
    const int n = std::stoi(text, &used);
    if (used != text.size() || n < low || n > high) return false;
    out = n;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  // Comes before the option loop, which would refuse the words of a control command as a second
  // input file.
  if (command == "control") {
    int port = 0;
    const std::string target = argc > 2 ? argv[2] : "";
    const auto colon = target.rfind(':');
    if (argc < 4 || colon == std::string::npos ||
        !ParseNumber(target.substr(colon + 1), 1, 65535, port))
      return Usage("control needs ADDRESS:PORT and a command");
    std::string line;
    // Joins the remaining arguments with single spaces, so paper and near-end become the one line
    // "paper near-end".
    for (int i = 3; i < argc; ++i) line += (i > 3 ? " " : "") + std::string(argv[i]);
    const std::string answer = vprinter::SendControlCommand(target.substr(0, colon), port, line);
    std::cout << answer << "\n";
    // rfind with position 0 tests for a prefix: an answer starting with "ok" exits 0, any other
    // exits 1.
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
  }
  vprinter::PrinterOptions options;
  std::string input, output, listen, out_dir, control, tty;
  int drawer_close_ms = 3000;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures `i` by reference and moves it on, so the loop does not meet the option's value
    // again as an argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-o" || a == "--output") {
      if (!value(output)) return Usage("-o needs a file");
    } else if (a == "--paper") {
      // The text is compared before stoi sees it, so the conversion cannot throw here, outside the
      // try block.
      if (!value(v) || (v != "80" && v != "58")) return Usage("--paper takes 80 or 58");
      options.paper_mm = std::stoi(v);
    } else if (a == "--dpi") {
      if (!value(v) || !ParseNumber(v, 100, 600, options.dpi)) return Usage("--dpi takes 100-600");
    } else if (a == "--logo") {
      if (!value(options.logo_path)) return Usage("--logo needs a PNG file");
    } else if (a == "--gbk") {
      options.double_byte = true;
    } else if (a == "--listen") {
      if (!value(listen)) return Usage("--listen needs ADDRESS:PORT");
    } else if (a == "--control") {
      if (!value(control)) return Usage("--control needs ADDRESS:PORT");
    } else if (a == "--drawer-closes") {
      if (!value(v) || !ParseNumber(v, 0, 3600000, drawer_close_ms))
        return Usage("--drawer-closes takes 0-3600000 ms");
    } else if (a == "--tty") {
      if (!value(tty)) return Usage("--tty needs the path of a link to make");
    } else if (a == "--out") {
      // A lone "-" is not an option: it passes on to become the input name, which the usage text
      // gives to standard input.
      if (!value(out_dir)) return Usage("--out needs a folder");
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return Usage("unknown option " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return Usage("more than one input file");
    }
  }

  try {
    if (command == "render") {
      if (input.empty() || output.empty()) return Usage("render needs FILE and -o OUT.png");
      vprinter::RenderReport report;
      std::string error;
      const bool ok = vprinter::RenderFile(input, output, options, report, error);
      if (!ok) {
        std::cerr << "vprinter: " << error << "\n";
        return 1;
      }
      // The side report exists only when there is something to say; an old one would mislead.
      const std::string side_report = output + ".txt";
      if (report.Count() == 0) {
        std::error_code removed;
        std::filesystem::remove(side_report, removed);  // none there is no error
        if (removed) {
          std::cerr << "vprinter: cannot remove the old report " << side_report << ": "
                    << removed.message() << "\n";
          return 1;
        }
        return 0;
      }
      if (std::string why; !tillkit::WriteFileDurably(side_report, report.Text(), why)) {
        std::cerr << "vprinter: cannot write " << side_report << " (" << why << ")\n";
        return 1;
      }
      std::cerr << "vprinter: " << report.Count() << " note(s) in " << side_report << "\n";
      return 0;
    }
    if (command == "sample") {
      if (input.empty()) return Usage("sample needs FILE");
      // For this command the positional FILE is where the bytes are written, although it sits in
      // `input`.
      if (std::string why;
          !tillkit::WriteFileDurably(input, vprinter::SampleReceipt(options.PaperDots()), why)) {
        std::cerr << "vprinter: cannot write " << input << " (" << why << ")\n";
        return 1;
      }
      return 0;
    }
    if (command == "serve") {
      // The two emptiness tests are equal when both or neither of --listen and --tty were given,
      // so exactly one gets through. A stray positional argument is refused too.
      if (listen.empty() == tty.empty() || out_dir.empty() || !input.empty())
        return Usage("serve needs --listen ADDRESS:PORT or --tty LINK, and --out DIR");
      int port = 0, control_port = 0;
      const auto colon = listen.rfind(':');
      // Port 0 is accepted here, unlike in the control command, because the system then picks a
      // free port; the port printed later is the one really bound.
      if (!listen.empty() &&
          (colon == std::string::npos || !ParseNumber(listen.substr(colon + 1), 0, 65535, port)))
        return Usage("--listen takes ADDRESS:PORT, e.g. 127.0.0.1:9100");
      const auto control_colon = control.rfind(':');
      if (!control.empty() &&
          (control_colon == std::string::npos ||
           !ParseNumber(control.substr(control_colon + 1), 0, 65535, control_port)))
        return Usage("--control takes ADDRESS:PORT, e.g. 127.0.0.1:9101");
      struct stat st {};
      if (::stat(out_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::cerr << "vprinter: " << out_dir << " is not a folder\n";
        return 1;
      }
      vprinter::PrintServer server(out_dir, options);
      std::string error;
      // Exactly one of the two names is set, so only one of these calls runs.
      if ((!listen.empty() && !server.Listen(listen.substr(0, colon), port, error)) ||
          (!tty.empty() && !server.OpenTerminal(tty, error))) {
        std::cerr << "vprinter: " << error << "\n";
        return 1;
      }
      server.state().SetDrawerCloseDelay(drawer_close_ms);
      // Works on the print server's own state, so it is declared after the server and destroyed
      // before it.
      vprinter::ControlServer control_server(server.state());
      // Bound before the control thread exists, so a failure can simply return with no thread to
      // join.
      if (!control.empty() &&
          !control_server.Listen(control.substr(0, control_colon), control_port, error)) {
        std::cerr << "vprinter: " << error << "\n";
        return 1;
      }
      struct sigaction sa {};
      sa.sa_handler = OnSignal;
      // With sa_flags zero there is no SA_RESTART, so a blocking call interrupted by the signal
      // can return with EINTR rather than resume.
      sigaction(SIGINT, &sa, nullptr);
      sigaction(SIGTERM, &sa, nullptr);
      // Writing to a connection the peer has closed would otherwise end the process; ignored, the
      // write fails with EPIPE.
      signal(SIGPIPE, SIG_IGN);
      std::thread control_thread;
      if (!control.empty()) {
        // std::endl flushes, so a program reading this through a pipe learns the port before
        // serving starts.
        std::cout << "control on " << control.substr(0, control_colon) << ":"
                  << control_server.port() << std::endl;
        control_thread = std::thread([&] { control_server.Serve(g_stop); });
      }
      bool ok;
      if (!listen.empty()) {
        std::cout << "listening on " << listen.substr(0, colon) << ":" << server.port()
                  << std::endl;
        ok = server.Serve(g_stop);
      } else {
        std::cout << "serving on " << tty << std::endl;
        ok = server.ServeTerminal(g_stop);
      }
      // The printing loop may have ended without a signal; unless the flag is set here, the join
      // below could wait on a control loop that was never told to stop.
      g_stop = true;
      if (control_thread.joinable()) control_thread.join();
      std::cerr << "vprinter: stopped after " << server.pages_written() << " page(s)\n";
      return ok ? 0 : 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "vprinter: " << e.what() << "\n";
    return 1;
  }
  // Reached only when no command matched, as each branch above returns. Options are parsed
  // earlier, so a bad option is reported before an unknown command.
  return Usage("unknown command " + command);
}
