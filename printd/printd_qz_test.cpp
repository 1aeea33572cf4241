// SPDX-License-Identifier: Apache-2.0
// The print service driven by the real qz-tray client (two releases, under Node) against the kit's
// virtual printer as an LDN: what pages see of the printers, what reaches the paper byte for byte,
// who is trusted, status events and held jobs, bad input, many connections, and a service killed
// while pages print.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "opos/testing/vprinter_process.h"
#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_prefix.h"
#include "printd/picture/test_pictures.h"
#include "printd/testing/printd_process.h"
#include "opos/vprinter/render.h"
#include "opos/vprinter/test_support.h"

#include <openssl/evp.h>

namespace printd {
namespace {

using nlohmann::json;
using opos::testing::Occurrences;
using opos::testing::VprinterProcess;
using testing::PrintdProcess;
using testing::RunDist;
using testing::RunSteps;
using testing::StepOutcome;

constexpr char kShop[] = "https://shop.example";

json Connect(const std::string& origin = kShop, const std::string& client = "2.3") {
  return {{"do", "connect"}, {"origin", origin}, {"client", client}};
}
json Call(const std::string& call, json args = json::array()) {
  return {{"do", "call"}, {"call", call}, {"args", std::move(args)}};
}
json Print(const std::string& printer, json data, json options = json::object()) {
  return Call("print", json::array({printer, std::move(options), std::move(data)}));
}
json Raw(std::string data, const std::string& flavor = "plain", json options = nullptr) {
  json item = {
      {"type", "raw"}, {"format", "command"}, {"flavor", flavor}, {"data", std::move(data)}};
  if (!options.is_null()) item["options"] = std::move(options);
  return item;
}
// The printer's status, asked again until it says the drawer opened (bounded): a print call's promise
// resolves once the service has accepted the job, before the printer has read its bytes.
json DrawerOpened() {
  return {{"do", "control"}, {"line", "status"}, {"until", "drawer open"}, {"timeoutMs", 10000}};
}

std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// A receipt drawn by the page (with a QR code of qr) as pixel printing: a PNG or a PDF, base64.
json PictureItem(const std::string& file_type, const std::string& qr) {
  test::EnsureGui();
  const bool pdf = file_type == "pdf";
  const std::string file = pdf ? test::ReceiptPdf(80, 200, qr)
                               : test::FileOf(test::ReceiptPicture(576, 1600, qr), "png");
  return {{"type", "pixel"},
          {"format", pdf ? "pdf" : "image"},
          {"flavor", "base64"},
          {"data", Base64(file)}};
}

// The QR codes on the printed pages, read back.
std::vector<std::string> SymbolsOn(const std::string& printed) {
  std::vector<std::string> texts;
  for (const auto& page : vprinter::RenderBytes(printed).pages) {
    const auto decoded = vprinter::test::ReadSymbol(page);
    if (!decoded.text.empty()) texts.push_back(decoded.text);
  }
  return texts;
}

json With(json step, const json& more) {
  step.update(more);
  return step;
}

class PrintServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ClientInstalled())
      GTEST_SKIP() << "qz-tray is not installed (npm ci in printd/interop)";
    // The service's own CA and certificate are made here, not in the home folder.
    ::setenv("XDG_STATE_HOME", (prefix_.dir() + "/state").c_str(), 1);
    vprinter_ = std::make_unique<VprinterProcess>(tillkit::testing::DistDir() + "/vprinter",
                                                  prefix_.dir() + "/paper");
    ASSERT_TRUE(vprinter_->started());
    // Front is the virtual printer; Kitchen a serial printer that is not there.
    for (const auto& [ldn, port] :
         {std::pair{"Front", "127.0.0.1"}, std::pair{"Kitchen", "COM1"}}) {
      const auto added = RunDist("nerolf", {"add", "posprinter", ldn, port});
      ASSERT_EQ(added.status, 0) << added.out;
    }
    ASSERT_EQ(RunDist("printd", {"allow", kShop}).status, 0);
    StartService();
  }
  void TearDown() override {
    printd_.reset();
    vprinter_.reset();
    ::unsetenv("TILLKIT_NETPORT");
    ::unsetenv("XDG_STATE_HOME");
  }

  void StartService(const std::vector<std::string>& extra = {}) {
    printd_ = std::make_unique<PrintdProcess>(prefix_.dir() + "/printd.log", extra);
    ASSERT_TRUE(printd_->started()) << printd_->Log();
  }
  std::vector<json> Run(const json& steps) {
    return RunSteps(printd_->port(), vprinter_->control_port(), steps);
  }
  // The virtual printer's pages once every job ended: a job reaches them when the queue gives the
  // printer up, after a short idle time that a loaded machine stretches, so the bytes a test waits
  // for are awaited (at most 10 s); with none awaited, after that idle time.
  std::string Paper(const std::string& awaited = "") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string bytes = vprinter_->PrintedBytes();
    while (!awaited.empty() && bytes.find(awaited) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      bytes = vprinter_->PrintedBytes();
    }
    return bytes;
  }

  tillkit::testing::TempPrefix prefix_;
  std::unique_ptr<VprinterProcess> vprinter_;
  std::unique_ptr<PrintdProcess> printd_;
};

TEST_F(PrintServiceTest, APageNobodyTrustedLearnsNothing) {
  const auto lines = Run({Connect("https://stranger.example"), Call("version"), Call("find"),
                          Call("details"), Print("Front", json::array({"hello\n"}))});
  EXPECT_EQ(StepOutcome(lines, 0)["ok"], true) << StepOutcome(lines, 0);
  EXPECT_EQ(StepOutcome(lines, 1)["result"], "2.2.4");
  for (int step : {2, 3, 4})
    EXPECT_EQ(StepOutcome(lines, step)["error"], "Request blocked") << step;
  EXPECT_EQ(Occurrences(Paper(), "hello"), 0);
  EXPECT_NE(printd_->Log().find("print refused: Request blocked"), std::string::npos)
      << printd_->Log();
}

TEST_F(PrintServiceTest, AnAllowedPageFindsItsPrintersAsEachClientRelease) {
  for (const char* client : {"2.3", "2.2"}) {
    SCOPED_TRACE(client);
    const auto lines =
        Run({Connect(kShop, client), Call("find"), Call("find", {"front"}), Call("find", {"Kit"}),
             Call("find", {"itch"}), Call("find", {"Bar"}), Call("getDefault"), Call("details"),
             Call("networkInfo"), Call("hostname")});
    EXPECT_EQ(StepOutcome(lines, 1)["result"], json::array({"Front", "Kitchen"}));
    EXPECT_EQ(StepOutcome(lines, 2)["result"], "Front");
    EXPECT_EQ(StepOutcome(lines, 3)["result"], "Kitchen");
    EXPECT_EQ(StepOutcome(lines, 4)["result"], "Kitchen");
    EXPECT_EQ(StepOutcome(lines, 5)["error"], "Specified printer could not be found.");
    EXPECT_EQ(StepOutcome(lines, 6)["result"], "Front");
    const json details = StepOutcome(lines, 7)["result"];
    ASSERT_EQ(details.size(), 2u) << details;
    EXPECT_EQ(details[0]["name"], "Front");
    EXPECT_EQ(details[0]["connection"], "IP_127.0.0.1");
    EXPECT_EQ(details[0]["density"], 203);
    EXPECT_EQ(details[0]["default"], true);
    EXPECT_EQ(details[1]["default"], false);
    EXPECT_TRUE(StepOutcome(lines, 8)["result"].contains("ipAddress")) << StepOutcome(lines, 8);
    EXPECT_TRUE(StepOutcome(lines, 9)["result"].is_string()) << StepOutcome(lines, 9);
  }
}

TEST_F(PrintServiceTest, RawDataReachesThePaperByteForByte) {
  struct Case {
    const char* name;
    json item;
    json options;
    std::string bytes;
  };
  const Case cases[] = {
      {"a bare string", "Coffee 2.50\n", json::object(), "Coffee 2.50\n"},
      {"plain text in the printer's code page", Raw("\xE5\x92\x96\xE5\x95\xA1 4.00\n"),
       json::object(), "\xBF\xA7\xB7\xC8 4.00\n"},
      {"plain text in Cp437", Raw("Caf\xC3\xA9\n"), {{"encoding", "Cp437"}}, "Caf\x82\n"},
      {"base64", Raw("G0BUb3RhbAo=", "base64"), json::object(), "\x1b@Total\n"},
      {"hex", Raw("1B 40 41 0A", "hex"), json::object(), "\x1b@A\n"},
      {"hex as x1Bx40", Raw("x1Bx45x01x42x0A", "hex"), json::object(),
       "\x1b\x45\x01"
       "B\n"},
      {"NUL bytes", Raw("1B2100411B21080A", "hex"), json::object(),
       std::string("\x1b!\0A\x1b!\x08\n", 8)},
  };
  json steps = json::array({Connect()});
  for (const Case& c : cases) steps.push_back(Print("Front", json::array({c.item}), c.options));
  const auto lines = Run(steps);
  const std::string paper = Paper(cases[std::size(cases) - 1].bytes);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(StepOutcome(lines, static_cast<int>(i) + 1)["ok"], true)
        << StepOutcome(lines, static_cast<int>(i) + 1);
    EXPECT_EQ(Occurrences(paper, cases[i].bytes), 1);
  }
}

// An https page may only open wss://: the service's own CA, trusted by the client, and the same calls.
TEST_F(PrintServiceTest, AnHttpsPagePrintsOverWss) {
  printd_.reset();
  StartService({"--secure-port", "0"});
  ASSERT_GT(printd_->secure_port(), 0) << printd_->Log();
  const std::string ca = prefix_.dir() + "/state/tillkit-printd/tls/ca.crt";
  const auto lines =
      testing::RunSteps(printd_->port(), vprinter_->control_port(),
                        {With(Connect(), {{"secure", true}}), Call("find", {"Front"}),
                         Print("Front", json::array({"OVER WSS\n"}))},
                        printd_->secure_port(), ca);
  for (int step = 0; step < 3; ++step)
    EXPECT_EQ(StepOutcome(lines, step)["ok"], true) << StepOutcome(lines, step);
  EXPECT_EQ(Occurrences(Paper("OVER WSS\n"), "OVER WSS\n"), 1);
  // Without the CA the client does not connect: the certificate is the service's own, trusted by no one else.
  const auto untrusted =
      testing::RunSteps(printd_->port(), 0, json::array({With(Connect(), {{"secure", true}})}),
                        printd_->secure_port());
  EXPECT_EQ(StepOutcome(untrusted, 0)["ok"], false) << StepOutcome(untrusted, 0);
}

// The real client in a real browser (headless Chromium): an http page over ws:// and an https page
// over wss:// (the service's CA installed with install-ca into the browser's NSS database) find the
// printer, print a receipt byte for byte, open the drawer, and hear the paper run out.
TEST_F(PrintServiceTest, ARealBrowserPrintsFromHttpAndHttpsPages) {
  if (!testing::BrowserInstalled()) GTEST_SKIP() << "chromium or certutil is not installed";
  printd_.reset();
  StartService({"--port", "0", "--secure-port", "0"});
  for (const char* scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    const std::string text = std::string("BROWSER RECEIPT OVER ") + scheme + "\n";
    auto wait = [](const char* status) {
      return json{{"do", "waitEvent"}, {"statusText", status}, {"timeoutMs", 10000}};
    };
    const auto lines = testing::RunBrowserSteps(
        scheme, printd_->port(), printd_->secure_port(), vprinter_->control_port(),
        {Connect(),
         Call("find", {"Front"}),
         Print("Front", json::array({text, Raw("1B700019FA", "hex")})),
         DrawerOpened(),
         Call("startListening", {"Front"}),
         wait("OK"),
         {{"do", "control"}, {"line", "paper out"}},
         wait("PAPER_OUT"),
         {{"do", "control"}, {"line", "normal"}},
         wait("OK"),
         Print("Front", json::array({PictureItem("png", std::string("PNG FROM ") + scheme)})),
         Print("Front", json::array({PictureItem("pdf", std::string("PDF FROM ") + scheme)}))});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(StepOutcome(lines, 0)["result"], std::string(scheme) + ":") << lines[0];
    for (int step = 0; step < 12; ++step)
      EXPECT_EQ(StepOutcome(lines, step)["ok"], true) << StepOutcome(lines, step);
    EXPECT_EQ(StepOutcome(lines, 1)["result"], "Front");
    EXPECT_NE(StepOutcome(lines, 3)["result"].get<std::string>().find("drawer open"),
              std::string::npos);
    const std::string paper = Paper(text);
    EXPECT_EQ(Occurrences(paper, text), 1);
    const std::vector<std::string> symbols = SymbolsOn(paper);
    for (const char* kind : {"PNG FROM ", "PDF FROM "}) {
      EXPECT_EQ(std::count(symbols.begin(), symbols.end(), kind + std::string(scheme)), 1)
          << kind << scheme;
    }
    vprinter_->Command("drawer closed");
  }
}

// A page nobody trusted asks the cashier (the consent program, scripted as a cashier would click):
// the answer holds for the page's calls, and a remembered one goes to the allow or deny list.
TEST_F(PrintServiceTest, TheCashierDecidesForAnUnknownPage) {
  if (!std::filesystem::exists(tillkit::testing::DistDir() + "/printd-consent"))
    GTEST_SKIP() << "no consent program";
  struct Case {
    const char* origin;
    const char* clicks;  // Allow is enabled a second after the dialog opens
    bool prints;
    const char* listed;  // the decision remembered, "" none
  };
  const Case cases[] = {
      {"https://newshop.example", "wait 1500\nclick 1003\nclick 6\n", true,
       "allow\thttps://newshop.example\n"},
      {"https://once.example", "wait 1500\nclick 6\n", true, ""},
      {"https://pushy.example", "click 1003\nclick 7\n", false, "deny\thttps://pushy.example\n"},
      {"https://ignored.example", "key esc\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    const std::string script = prefix_.dir() + "/cashier.script";
    tillkit::testing::WriteFile(script, c.clicks);
    printd_.reset();
    ::setenv("TILLKIT_PRINTD_CONSENT_SCRIPT", script.c_str(), 1);
    StartService();
    ::unsetenv("TILLKIT_PRINTD_CONSENT_SCRIPT");
    const std::string text = std::string("CONSENT ") + c.origin + "\n";
    const auto lines =
        Run({Connect(c.origin), Call("find", {"Front"}), Print("Front", json::array({text}))});
    EXPECT_EQ(StepOutcome(lines, 1)["ok"], c.prints) << StepOutcome(lines, 1);
    EXPECT_EQ(StepOutcome(lines, 2)["ok"], c.prints) << StepOutcome(lines, 2);
    EXPECT_EQ(Occurrences(Paper(c.prints ? text : ""), text), c.prints ? 1 : 0);
    const std::string list = RunDist("printd", {"list"}).out;
    if (*c.listed) {
      EXPECT_NE(list.find(c.listed), std::string::npos) << list;
    } else {
      EXPECT_EQ(list.find(c.origin), std::string::npos) << list;
    }
  }
}

// Receipts a page drew as a PNG or a PDF print as raster as wide as the paper, their QR codes read
// back; bad pictures are refused with the renderer's reason and the service goes on.
TEST_F(PrintServiceTest, PicturesAndPdfsPrintAsRaster) {
  if (!std::filesystem::exists(tillkit::testing::DistDir() + "/printd-render"))
    GTEST_SKIP() << "no renderer";
  const auto lines =
      Run({Connect(), Print("Front", json::array({PictureItem("png", "https://r.example/png")})),
           Print("Front", json::array({PictureItem("pdf", "https://r.example/pdf")})),
           Print("Front", json::array({{{"type", "pixel"},
                                        {"format", "image"},
                                        {"flavor", "base64"},
                                        {"data", Base64("\x89PNG\r\n\x1a\n truncated")}}})),
           Print("Front", json::array({{{"type", "raw"},
                                        {"format", "html"},
                                        {"flavor", "plain"},
                                        {"data", "<p>hi</p>"}}})),
           Print("Front", json::array({"AFTER THE BAD ONES\n"}))});
  EXPECT_EQ(StepOutcome(lines, 1)["ok"], true) << StepOutcome(lines, 1);
  EXPECT_EQ(StepOutcome(lines, 2)["ok"], true) << StepOutcome(lines, 2);
  EXPECT_EQ(StepOutcome(lines, 3)["ok"], false) << StepOutcome(lines, 3);
  EXPECT_EQ(StepOutcome(lines, 4)["ok"], false) << StepOutcome(lines, 4);
  EXPECT_NE(StepOutcome(lines, 4)["error"].get<std::string>().find("HTML"), std::string::npos)
      << StepOutcome(lines, 4);
  EXPECT_EQ(StepOutcome(lines, 5)["ok"], true);
  const std::string paper = Paper("AFTER THE BAD ONES");
  EXPECT_EQ(SymbolsOn(paper),
            (std::vector<std::string>{"https://r.example/png", "https://r.example/pdf"}));
  EXPECT_EQ(Occurrences(paper, "AFTER THE BAD ONES"), 1);
}

TEST_F(PrintServiceTest, TheDrawerOpensFromAPage) {
  const auto lines = Run({Connect(),
                          Call("startListening", {"Front"}),
                          {{"do", "control"}, {"line", "status"}},
                          Print("Front", json::array({Raw("1B700019FA", "hex")})),
                          DrawerOpened()});
  EXPECT_EQ(StepOutcome(lines, 3)["ok"], true) << StepOutcome(lines, 3);
  EXPECT_EQ(StepOutcome(lines, 2)["result"].get<std::string>().find("drawer open"),
            std::string::npos);
  EXPECT_NE(StepOutcome(lines, 4)["result"].get<std::string>().find("drawer open"),
            std::string::npos)
      << StepOutcome(lines, 4);
}

TEST_F(PrintServiceTest, DataThatCannotPrintIsRefusedWithAReason) {
  struct Case {
    const char* name;
    std::string printer;
    json item;
    json options;
    std::string error;  // what the error text holds
  };
  const Case cases[] = {
      {"bad base64", "Front", Raw("G0B!!!", "base64"), json::object(), "not valid base64"},
      {"odd hex", "Front", Raw("1B4", "hex"), json::object(), "not valid hex"},
      {"a character the code page lacks",
       "Front",
       Raw("\xE4\xB8\xAD"),
       {{"encoding", "Cp437"}},
       "U+4E2D"},
      {"an unknown encoding",
       "Front",
       Raw("x"),
       {{"encoding", "x-Klingon"}},
       "Unsupported encoding"},
      {"a picture that is none",
       "Front",
       {{"type", "raw"}, {"format", "image"}, {"flavor", "base64"}, {"data", "AAAA"}},
       json::object(),
       "not a PNG, JPEG, GIF, BMP or WebP file"},
      {"a PDF that is none",
       "Front",
       {{"type", "pixel"}, {"format", "pdf"}, {"flavor", "base64"}, {"data", "AAAA"}},
       json::object(),
       "not a PDF"},
      {"a file to fetch", "Front", Raw("https://example.com/r.bin", "file"), json::object(),
       "fetches nothing"},
      {"an unknown printer", "Bar", "x", json::object(), "Specified printer could not be found."},
      {"too many copies", "Front", "x", {{"copies", 5000}}, "copies"},
  };
  json steps = json::array({Connect()});
  for (const Case& c : cases) steps.push_back(Print(c.printer, json::array({c.item}), c.options));
  steps.push_back(Print("Front", json::array({"still printing\n"})));
  const auto lines = Run(steps);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const json outcome = StepOutcome(lines, static_cast<int>(i) + 1);
    ASSERT_EQ(outcome["ok"], false) << outcome;
    EXPECT_NE(outcome["error"].get<std::string>().find(cases[i].error), std::string::npos)
        << outcome;
  }
  EXPECT_EQ(StepOutcome(lines, static_cast<int>(std::size(cases)) + 1)["ok"], true);
  const std::string paper = Paper("still printing");
  EXPECT_EQ(Occurrences(paper, "still printing"), 1);
  EXPECT_EQ(Occurrences(paper, "example.com"), 0);
}

}  // namespace
}  // namespace printd

namespace printd {
namespace {

// The printer's condition reaches a listening page, and a job sent while the paper is out waits in
// the spool and prints once, when the paper is back.
TEST_F(PrintServiceTest, StatusEventsReachThePageAndAHeldJobPrintsOnce) {
  auto wait = [](const char* status) {
    return json{{"do", "waitEvent"}, {"statusText", status}, {"timeoutMs", 10000}};
  };
  auto control = [](const char* line) { return json{{"do", "control"}, {"line", line}}; };
  const auto lines = Run({Connect(),
                          Call("startListening", {"Front"}),
                          wait("OK"),
                          control("paper out"),
                          wait("PAPER_OUT"),
                          Print("Front", json::array({"held receipt\n\x1dV\x01"})),
                          {{"do", "sleep"}, {"ms", 800}},
                          control("paper ok"),
                          wait("OK"),
                          control("cover open"),
                          wait("DOOR_OPEN"),
                          control("cover closed"),
                          wait("OK"),
                          control("paper near-end"),
                          wait("PAPER_NEAR_END"),
                          control("paper ok"),
                          wait("OK"),
                          control("offline"),
                          wait("OFFLINE"),
                          control("online"),
                          wait("OK"),
                          Call("getStatus"),
                          wait("OK")});
  for (int step = 0; step < 23; ++step)
    EXPECT_EQ(StepOutcome(lines, step)["ok"], true) << StepOutcome(lines, step);
  const json paper_out = StepOutcome(lines, 4)["result"];
  EXPECT_EQ(paper_out["printerName"], "Front");
  EXPECT_EQ(paper_out["eventType"], "PRINTER");
  EXPECT_EQ(paper_out["severity"], "ERROR");
  EXPECT_EQ(Occurrences(Paper("held receipt"), "held receipt"), 1);
  const std::string log = printd_->Log();
  EXPECT_NE(log.find("held: "), std::string::npos) << log;
}

TEST_F(PrintServiceTest, BadMessagesGetAnErrorAndTheConnectionGoesOn) {
  const json raw = {
      {"do", "raw"},
      {"origin", kShop},
      {"messages",
       json::array(
           {"{not json", R"({"call":"printers.find","params":{}})",
            json{{"bigBytes", 17 * 1024 * 1024}, {"uid", "big1"}},
            R"({"call":"printers.frobnicate","uid":"u4","signature":""})",
            R"({"call":"printers.find","params":{"query":"Front"},"uid":"u5","signature":""})"})},
      {"replies", 5}};
  const auto lines = Run(json::array({raw}));
  const json outcome = StepOutcome(lines, 0);
  ASSERT_EQ(outcome["ok"], true) << outcome;
  const json replies = outcome["result"]["replies"];
  ASSERT_EQ(replies.size(), 5u) << outcome;
  EXPECT_EQ(replies[0], json({{"error", "Invalid message: not JSON"}}));
  EXPECT_EQ(replies[1], json({{"error", "Invalid message: no uid"}}));
  EXPECT_EQ(replies[2]["uid"], "big1");
  EXPECT_NE(replies[2]["error"].get<std::string>().find("too large"), std::string::npos);
  EXPECT_EQ(replies[3],
            json({{"uid", "u4"}, {"error", "Invalid function call: printers.frobnicate"}}));
  EXPECT_EQ(replies[4], json({{"uid", "u5"}, {"result", "Front"}}));
  EXPECT_EQ(outcome["result"]["open"], true);
}

// The handshake as any client sends it, with a Host header of our choice: the status line answered.
std::string Handshake(int port, const std::string& host, bool upgrade = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "no connection";
  }
  std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\n";
  if (upgrade) {
    request +=
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n";
  }
  request += "\r\n";
  (void)!::write(fd, request.data(), request.size());
  char buffer[512] = {};
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  const std::string answer(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  return answer.substr(0, answer.find("\r\n"));
}

TEST_F(PrintServiceTest, OnlyThisMachinesNamesAndAFewConnectionsAreServed) {
  const int port = printd_->port();
  const std::string p = std::to_string(port);
  struct Case {
    std::string host;
    bool upgrade;
    std::string status;
  };
  const Case cases[] = {
      {"localhost:" + p, true, "HTTP/1.1 101 Switching Protocols"},
      {"127.0.0.1:" + p, true, "HTTP/1.1 101 Switching Protocols"},
      {"LOCALHOST:" + p, true, "HTTP/1.1 101 Switching Protocols"},
      {"[::1]:" + p, true, "HTTP/1.1 101 Switching Protocols"},
      {"attacker.example:" + p, true, "HTTP/1.1 403 Forbidden"},  // DNS rebinding
      {"localhost.attacker.example:" + p, true, "HTTP/1.1 403 Forbidden"},
      {"localhost:1", true, "HTTP/1.1 403 Forbidden"},
      {"localhost:" + p, false, "HTTP/1.1 426 Upgrade Required"},
  };
  for (const Case& c : cases) EXPECT_EQ(Handshake(port, c.host, c.upgrade), c.status) << c.host;

  printd_.reset();
  StartService({"--max-connections", "2"});
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(printd_->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request =
        "GET / HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    ASSERT_GT(::write(fd, request.data(), request.size()), 0);
    char buffer[256];
    ASSERT_GT(::read(fd, buffer, sizeof buffer), 0);
    held.push_back(fd);
  }
  EXPECT_EQ(Handshake(printd_->port(), "localhost"), "HTTP/1.1 503 Service Unavailable");
  ::close(held[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Handshake(printd_->port(), "localhost"), "HTTP/1.1 101 Switching Protocols");
  ::close(held[1]);
}

// 50 pages at once, 20 receipts each sent without waiting: every receipt printed once, each page's
// receipts in the order it sent them, none interleaved with another (each ends with its cut).
TEST_F(PrintServiceTest, FiftyPagesAtOnceEachReceiptOnceAndInOrder) {
  constexpr int kConnections = 50, kReceipts = 20;
  const auto lines = Run({{{"do", "load"},
                           {"connections", kConnections},
                           {"receipts", kReceipts},
                           {"printer", "Front"},
                           {"origin", kShop},
                           {"text", "LOAD"}}});
  const json outcome = StepOutcome(lines, 0);
  ASSERT_EQ(outcome["ok"], true) << outcome;
  EXPECT_EQ(outcome["result"]["accepted"], kConnections * kReceipts) << outcome;
  const std::string paper = Paper();
  std::map<int, int> next;  // connection -> the receipt expected next
  const std::regex receipt("LOAD C([0-9]+) R([0-9]+)\n[.]*\n\x1dV\x01");
  int seen = 0;
  for (std::sregex_iterator it(paper.begin(), paper.end(), receipt), end; it != end; ++it, ++seen) {
    const int c = std::stoi((*it)[1]), r = std::stoi((*it)[2]);
    EXPECT_EQ(r, next[c]) << "connection " << c;
    next[c] = r + 1;
  }
  EXPECT_EQ(seen, kConnections * kReceipts);
}

}  // namespace
}  // namespace printd

namespace printd {
namespace {

std::string Fixture(const std::string& name) {
  return tillkit::testing::SourceDir() + "/printd/trust/fixtures/" + name;
}

// A page that signs its calls prints once the administrator trusts its certificate (or the CA that
// issued it), and never with a signature that does not hold, an old timestamp, or after the trust is
// taken back -- whatever the page's origin.
TEST_F(PrintServiceTest, SignedCallsPrintOnlyWhileTheirCertificateIsTrusted) {
  const std::string stranger = "https://stranger.example";
  auto signer = [&](const char* alg, bool bad = false) {
    return json{{"do", "connect"},
                {"origin", stranger},
                {"cert", Fixture("site.crt")},
                {"key", Fixture("site.key")},
                {"alg", alg},
                {"badSignature", bad}};
  };
  auto receipt = [](const std::string& text) { return Print("Front", json::array({text + "\n"})); };
  // Not trusted yet.
  auto lines = Run({signer("SHA512"), receipt("SIGNED BEFORE TRUST")});
  EXPECT_NE(StepOutcome(lines, 1)["error"].get<std::string>().find("Request blocked"),
            std::string::npos);

  const auto added = RunDist("printd", {"trust", "add", Fixture("ca.crt")});
  ASSERT_EQ(added.status, 0) << added.out;
  struct Case {
    const char* name;
    json connect;
    json call;
    bool prints;
    bool finds;  // the next call, signed on time by the same page
  };
  const Case cases[] = {
      {"SHA512", signer("SHA512"), receipt("SIGNED SHA512"), true, true},
      {"SHA256 by the 2.2 client", With(signer("SHA256"), {{"client", "2.2"}}),
       receipt("SIGNED SHA256"), true, true},
      {"SHA1", signer("SHA1"), receipt("SIGNED SHA1"), true, true},
      {"a bad signature", signer("SHA512", true), receipt("SIGNED BADLY"), false, false},
      {"a timestamp 16 minutes old", signer("SHA512"),
       With(receipt("SIGNED LONG AGO"), {{"clockOffsetMs", -16 * 60 * 1000}}), false, true},
      {"a certificate nobody trusts",
       With(signer("SHA512"),
            {{"cert", Fixture("stranger.crt")}, {"key", Fixture("stranger.key")}}),
       receipt("SIGNED BY A STRANGER"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines = Run({c.connect, c.call, Call("find")});
    EXPECT_EQ(StepOutcome(lines, 1)["ok"], c.prints) << StepOutcome(lines, 1);
    EXPECT_EQ(StepOutcome(lines, 2)["ok"], c.finds) << StepOutcome(lines, 2);
  }
  const auto removed = RunDist("printd", {"trust", "remove", "tillkit test CA"});
  lines = Run({signer("SHA512"), receipt("SIGNED AFTER REMOVAL")});
  EXPECT_NE(StepOutcome(lines, 1)["error"].get<std::string>().find("Request blocked"),
            std::string::npos)
      << removed.out << StepOutcome(lines, 1);

  const std::string paper = Paper();
  for (const char* printed : {"SIGNED SHA512", "SIGNED SHA256", "SIGNED SHA1"})
    EXPECT_EQ(Occurrences(paper, printed), 1) << printed;
  for (const char* refused : {"SIGNED BEFORE TRUST", "SIGNED BADLY", "SIGNED LONG AGO",
                              "SIGNED BY A STRANGER", "SIGNED AFTER REMOVAL"}) {
    EXPECT_EQ(Occurrences(paper, refused), 0) << refused;
  }
}

// Pages keep printing while the service is killed (SIGKILL) at random moments and started again: every
// receipt a page heard was accepted prints, at most twice (twice only when the kill fell inside its
// send to the printer), and what the spool held prints after the restart.
TEST_F(PrintServiceTest, AServiceKilledAtAnyMomentPrintsEveryAcceptedJob) {
  std::mt19937 random(20261217);
  std::vector<std::string> accepted;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // The page sends its receipts one after the other, each once the last was accepted.
    const std::string steps_path = prefix_.dir() + "/steps.json";
    json steps = json::array({Connect()});
    for (int r = 0; r < 40; ++r) {
      steps.push_back(Print(
          "Front", json::array({"KILL TEST " + std::to_string(round) + "-" + std::to_string(r) +
                                "\n" + std::string(2000, '.') + "\n\x1dV\x01"})));
    }
    tillkit::testing::WriteFile(steps_path, steps.dump());
    const std::string out_path = prefix_.dir() + "/steps.out";
    const std::string command =
        "node '" + tillkit::testing::SourceDir() + "/printd/interop/qz_steps.mjs' --port " +
        std::to_string(printd_->port()) + " '" + steps_path + "' > '" + out_path + "' 2>/dev/null";
    std::thread page([&] { (void)!std::system(command.c_str()); });
    // The kill falls at a random moment once the page is printing (however slowly Node starts).
    for (int i = 0; i < 300 && tillkit::testing::ReadFile(out_path).find(
                                   "\"step\":1,\"ok\":true") == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(random)));
    printd_->Stop(SIGKILL);
    page.join();
    for (const json& line : testing::ParseLines(tillkit::testing::ReadFile(out_path))) {
      if (line.value("ok", false) && line.value("step", 0) > 0) {
        accepted.push_back("KILL TEST " + std::to_string(round) + "-" +
                           std::to_string(line["step"].get<int>() - 1) + "\n");
      }
    }
    StartService();
  }
  ASSERT_FALSE(accepted.empty());
  // The last start prints what the spool held: wait until only its lock is left.
  const auto spool_empty = [&] {
    for (const auto& e : std::filesystem::directory_iterator(prefix_.dir() + "/printd/spool")) {
      if (e.path().filename() != ".lock") return false;
    }
    return true;
  };
  for (int i = 0; i < 200 && !spool_empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(spool_empty());
  const std::string paper = Paper();
  for (const std::string& receipt : accepted) {
    const int times = Occurrences(paper, receipt);
    EXPECT_GE(times, 1) << receipt;
    EXPECT_LE(times, 2) << receipt;
  }
}

}  // namespace
}  // namespace printd
