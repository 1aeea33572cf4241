// SPDX-License-Identifier: Apache-2.0
// The data of a qz.print() call turned into the bytes a receipt printer receives. The client sends a
// list of items: a bare string (raw text), or an object {type, format, flavor, data, options}. Raw
// commands arrive as text (converted to the printer's character set), base64 or hex; pictures and PDFs
// are rendered to raster; what the service will not fetch (files, URLs) or cannot render (HTML) is
// refused with a sentence the page can show.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace printd {

// Renders a picture item (a picture or a PDF) for a printer paper_dots wide: ESC/POS appended to out,
// or false with error. The service's is PictureRenderer::Render.
using PictureRender =
    std::function<bool(const nlohmann::ordered_json& item, const nlohmann::ordered_json& options,
                       int paper_dots, std::string& out, std::string& error)>;

// Whether an item is a picture's rather than raw commands: type "pixel", or a raw "image", "pdf" or
// "html" (the renderer refuses HTML with its reason).
bool IsPictureItem(const nlohmann::ordered_json& item);

// The character set text goes out in when the page names none: the code page of the kit's printers.
inline constexpr const char* kPrinterCharset = "GBK";

// Appends the bytes of every item of `data` (a JSON array, or one item) to `bytes`, in order: raw
// commands as they are (text in options.encoding, a Java charset name or {from, to}), pictures and
// PDFs as raster for a printer paper_dots wide. `options` is the call's options
// (qz.configs.create's). False with `error` set, and `bytes` unchanged, when an item cannot be printed.
// Pictures go to render (none: refused).
bool PrintDataBytes(const nlohmann::ordered_json& data, const nlohmann::ordered_json& options,
                    int paper_dots, const PictureRender& render, std::string& bytes,
                    std::string& error);

// The iconv name of a Java charset name as pages pass them ("Cp437" -> "CP437", "x-UTF-16LE-BOM" is
// refused); empty when the name is unknown or not one a receipt printer can take.
std::string IconvCharset(const std::string& java_name);

// The hex flavor, strictly: each byte as "1B", "x1B" or "0x1B", spaces and line breaks between bytes;
// false (out unchanged) on anything else or an odd number of digits. (Base64 is trust/base64.h.)
bool DecodeHex(const std::string& text, std::string& out);

}  // namespace printd
