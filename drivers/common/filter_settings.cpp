// SPDX-License-Identifier: Apache-2.0
#include "drivers/common/filter_settings.h"

#include <cups/cups.h>
#include <strings.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "opos/escpos/drawer_kick.h"

namespace tillfilter {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Comparing the sizes first keeps strncasecmp inside both views, which need not end in a NUL,
  // and stops "Page" from matching "Pages".
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A carriage return is dropped at the end only: Keyword splits at line feeds, so text with CRLF
  // line ends leaves one there.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The value of a main keyword line "*Name: value" (quotes removed), or nothing. Option lines
// ("*Name Option: ...") do not count.
std::optional<std::string_view> Keyword(std::string_view ppd, std::string_view name) {
  std::size_t pos = 0;
  while (pos < ppd.size()) {
    std::size_t end = ppd.find('\n', pos);
    if (end == std::string_view::npos) end = ppd.size();
    std::string_view line = ppd.substr(pos, end - pos);
    pos = end + 1;
    // The length test comes first so that the indexing after it stays in range. The colon must
    // follow the name directly, which also passes over longer keywords that begin with the same
    // name.
    if (line.size() < name.size() + 2 || line[0] != '*' || line.substr(1, name.size()) != name ||
        line[name.size() + 1] != ':') {
      continue;
    }
    std::string_view value = Trim(line.substr(name.size() + 2));
    // A lone quote is both front and back; the size test keeps it from reaching substr with a
    // length of 1 - 2, which would wrap around.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The view points into ppd, not into a copy, so it is valid only as long as that text. The
    // first matching line wins.
    return value;
  }
  return std::nullopt;
}

std::optional<int> Number(std::string_view text, int low, int high) {
  text = Trim(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: from_chars stops at the p of "12pt", so end falls short and
  // nothing is returned. Empty text or a value too large for an int sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<bool> Boolean(std::string_view text) {
  text = Trim(text);
  for (const char* yes : {"True", "yes", "on", "1"})
    if (EqualsIgnoringCase(text, yes)) return true;
  for (const char* no : {"False", "no", "off", "0"})
    if (EqualsIgnoringCase(text, no)) return false;
  return std::nullopt;
}

std::optional<DrawerKick> ParseDrawer(std::string_view text) {
  text = Trim(text);
  const std::pair<const char*, DrawerKick> names[] = {{"None", DrawerKick::None},
                                                      {"Drawer1Before", DrawerKick::Drawer1Before},
                                                      {"Drawer1After", DrawerKick::Drawer1After},
                                                      {"Drawer2Before", DrawerKick::Drawer2Before},
                                                      {"Drawer2After", DrawerKick::Drawer2After}};
  for (const auto& [name, kick] : names)
    if (EqualsIgnoringCase(text, name)) return kick;
  return std::nullopt;
}

// One setting, from a description keyword or a job option: an option the filter does not know, or
// a value it cannot read, leaves the setting as it was.
void Apply(std::string_view name, std::string_view value, FilterSettings& s) {
  if (name == "CutMedia") {
    if (const auto cut = ParseCutWhen(value)) s.job_cut = cut;
  } else if (name == "TrimBlank") {
    // The condition asks whether the text was readable, not whether it said yes, so "False" still
    // gets in and turns trimming off.
    if (const auto on = Boolean(value)) s.trim_blank = *on;
  } else if (name == "TopMargin") {
    if (const auto dots = Number(value, 0, kMaxMarginDots)) s.top_margin = *dots;
  } else if (name == "BottomMargin") {
    if (const auto dots = Number(value, 0, kMaxMarginDots)) s.bottom_margin = *dots;
  } else if (name == "CashDrawer") {
    if (const auto kick = ParseDrawer(value)) s.drawer = *kick;
  } else if (name == "TextPrinting") {
    if (EqualsIgnoringCase(Trim(value), "Raster")) s.text_as_raster = true;
    if (EqualsIgnoringCase(Trim(value), "PrinterFont")) s.text_as_raster = false;
  } else if (name == "TextFont") {
    if (EqualsIgnoringCase(Trim(value), "A")) s.text_font = TextFont::A;
    if (EqualsIgnoringCase(Trim(value), "B")) s.text_font = TextFont::B;
  } else if (name == "TextColumns") {
    if (EqualsIgnoringCase(Trim(value), "Auto")) s.text_columns = 0;
    if (const auto columns = Number(value, 1, 255)) s.text_columns = *columns;
  } else if (name == "TextEncoding") {
    if (EqualsIgnoringCase(Trim(value), "Auto")) s.text_encoding = TextEncoding::Auto;
    if (EqualsIgnoringCase(Trim(value), "UTF-8") || EqualsIgnoringCase(Trim(value), "UTF8"))
      s.text_encoding = TextEncoding::Utf8;
    if (EqualsIgnoringCase(Trim(value), "GBK") || EqualsIgnoringCase(Trim(value), "GB18030"))
      s.text_encoding = TextEncoding::Gbk;
  }
}

}  // namespace

// Nothing is distinct from None: an unreadable CutMedia option leaves job_cut unset and DecideCut
// goes on to the header, while None settles the matter with no cut.
std::optional<CutWhen> ParseCutWhen(std::string_view text) {
  text = Trim(text);
  if (EqualsIgnoringCase(text, "None")) return CutWhen::None;
  if (EqualsIgnoringCase(text, "Job") || EqualsIgnoringCase(text, "File") ||
      EqualsIgnoringCase(text, "Set")) {
    return CutWhen::Job;
  }
  if (EqualsIgnoringCase(text, "Page")) return CutWhen::Page;
  return std::nullopt;
}

std::optional<CutWhen> CutWhenOfHeader(unsigned cut_media) {
  switch (cut_media) {
    case 0: return CutWhen::None;
    case 1:
    case 2:
    case 3: return CutWhen::Job;
    case 4: return CutWhen::Page;
    default: return std::nullopt;
  }
}

void ReadDescription(std::string_view ppd, FilterSettings& settings) {
  if (const auto dots = Keyword(ppd, "TillDotsPerLine")) {
    if (const auto value = Number(*dots, 1, 65535)) settings.dots_per_line = *value;
  }
  // With no such line the optional stays empty, which DecideCut treats as unknown; any value but
  // True records a model without a cutter.
  if (const auto cutter = Keyword(ppd, "TillCutter"))
    settings.cutter = EqualsIgnoringCase(*cutter, "True");
  if (const auto cut = Keyword(ppd, "DefaultCutMedia"))
    settings.description_cut = ParseCutWhen(*cut);
  if (const auto columns = Keyword(ppd, "TillTextColumns")) {
    // For "48 64" the blank is at 2, giving 48 and 64. Without a blank, b must be nothing
    // explicitly: npos + 1 is 0, so substr would read the first number again. Unless both are
    // readable, neither is stored.
    const auto blank = columns->find(' ');
    const auto a = Number(columns->substr(0, blank), 1, 255);
    const auto b =
        blank == std::string_view::npos ? std::nullopt : Number(columns->substr(blank + 1), 1, 255);
    if (a && b) {
      settings.font_columns[0] = *a;
      settings.font_columns[1] = *b;
    }
  }
  // CutMedia is not in this list because Apply would put it in job_cut, where the description's
  // default would outrank the raster header.
  for (const char* name : {"TrimBlank", "TopMargin", "BottomMargin", "CashDrawer", "TextPrinting",
                           "TextFont", "TextColumns", "TextEncoding"}) {
    if (const auto value = Keyword(ppd, std::string("Default") + name))
      Apply(name, *value, settings);
  }
}

bool ReadDescriptionFile(const char* path, FilterSettings& settings) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) return false;
  // The temporary string lives until the call returns, long enough for the views that
  // ReadDescription takes into it.
  ReadDescription(text.str(), settings);
  return true;
}

void ReadJobOptions(const char* options, FilterSettings& settings) {
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options, 0, &parsed);
  for (int i = 0; i < count; ++i) Apply(parsed[i].name, parsed[i].value, settings);
  // The array and its strings belong to this function; Apply keeps only values converted from
  // them, so nothing in settings points here afterwards.
  cupsFreeOptions(count, parsed);
}

CutWhen DecideCut(const FilterSettings& settings, unsigned header_cut_media) {
  // An empty optional does not equal false, so only a description that denies a cutter stops here;
  // without a description the job can still ask for a cut.
  if (settings.cutter == false) return CutWhen::None;
  if (settings.job_cut) return *settings.job_cut;
  // A header without a cut (0) is what a producer that knows nothing of cutting writes too, so the
  // description's default still counts then.
  if (header_cut_media != 0) {
    // A header value of 4 gives Page; one outside 0 to 4, such as 7, gives nothing and falls
    // through to the description's default.
    if (const auto cut = CutWhenOfHeader(header_cut_media)) return *cut;
  }
  return settings.description_cut.value_or(CutWhen::None);
}

std::string DrawerKickBytes(DrawerKick kick) {
  if (kick == DrawerKick::None) return {};
  // Drawer 1 hangs on pin 2, drawer 2 on pin 5; a 100 ms pulse and 500 ms rest suit either.
  const bool pin5 = kick == DrawerKick::Drawer2Before || kick == DrawerKick::Drawer2After;
  return opos::escpos::DrawerKickCommand(pin5, 100, 500);
}

// False covers None as well as the two After settings, so it does not by itself mean that a kick
// is due at the end.
bool KicksBefore(DrawerKick kick) {
  return kick == DrawerKick::Drawer1Before || kick == DrawerKick::Drawer2Before;
}

int TextColumns(const FilterSettings& settings) {
  const int fits = settings.font_columns[settings.text_font == TextFont::A ? 0 : 1];
  // Without a description: an 80 mm printer's columns (576 dots: 12-dot font A, 9-dot font B).
  const int font_fits = fits > 0 ? fits : (settings.text_font == TextFont::A ? 48 : 64);
  // A request can narrow the line but not widen it: where 48 columns fit, 32 gives 32 and 80 gives
  // 48.
  if (settings.text_columns > 0) return std::min(settings.text_columns, font_fits);
  return font_fits;
}

}  // namespace tillfilter
