#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Writes the printer descriptions (PPD text under the Windows package's .GPD names) of both driver
# folders. The descriptions differ only in paper width, cutter and names, so they are made here from
# one template rather than edited six times twice:  sh drivers/make-descriptions.sh
set -eu
cd "$(dirname "$0")"

# file  display name(s)  paper mm  cutter  model number  products
models='KT21|KT-21|58|False|21|KT-21
KT21C|KT-21C|58|True|22|KT-21C
KT31C|LM220-D / LM440-D|80|False|31|LM220-D,LM440-D
KT35|KT-35|80|False|35|KT-35
KT27|KT-27|80|False|27|KT-27
KT27C|KT-27C|80|True|28|KT-27C'

# Page lengths offered besides a custom length, in mm, and the default one.
lengths='80 100 120 150 200 210 250 297 400 500 1000'
default_length=210

describe() {
  file=$1 name=$2 paper=$3 cutter=$4 number=$5 products=$6
  if [ "$paper" = 58 ]; then
    dots=384 printable=48 paper_pt=164.41 left=14.10 right=150.32 columns_a=32 columns_b=42
  else
    dots=576 printable=72 paper_pt=226.77 left=11.23 right=215.54 columns_a=48 columns_b=64
  fi
  if [ "$cutter" = True ]; then cut_text='with a paper cutter'; else cut_text='no cutter (tear bar)'; fi
  cat <<PPD
*PPD-Adobe: "4.3"
*% tillkit printer description: $name
*% $paper mm thermal receipt roll, 203 dpi, $dots printable dots per line, $cut_text.
PPD
  if [ "$file" = KT31C ]; then
    cat <<'PPD'
*% The file name keeps the C of the Windows package; the models it serves carry no trailing C in
*% their display names, so by the rule of the setup program (a trailing C means a cutter) they have none.
PPD
  fi
  cat <<PPD
*% The Windows driver record names this file as its data file; its text is a PPD, so that a CUPS queue
*% can use it as it is. Pages become CUPS raster, which the rastertotill filter turns into ESC/POS;
*% plain text goes to the texttotill filter, which prints it in the printer's own fonts.
*%
*% The imageable area is exactly the printer's $dots dots ($right - $left points at 203 dpi), so a
*% page is rendered as wide as the printer prints, never a dot more or less.
*FormatVersion: "4.3"
*FileVersion: "2.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "$file.PPD"
*Manufacturer: "tillkit"
PPD
  echo "$products" | tr ',' '\n' | while read -r product; do echo "*Product: \"($product)\""; done
  cat <<PPD
*ModelName: "tillkit $name"
*ShortNickName: "tillkit $name"
*NickName: "tillkit $name, $paper mm, 203 dpi"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsModelNumber: $number
*cupsManualCopies: True
*cupsFilter: "application/vnd.cups-raster 0 rastertotill"
*cupsFilter: "text/plain 0 texttotill"
*%
*% The printer's geometry, read by the kit's own renderers.
*TillPaperWidth: "$paper"
*TillPrintableWidth: "$printable"
*TillDotsPerLine: "$dots"
*TillResolution: "203"
*TillCutter: $cutter
*TillTextColumns: "$columns_a $columns_b"
*%
PPD
  for keyword in PageSize PageRegion; do
    echo "*OpenUI *$keyword/Media Size: PickOne"
    echo "*OrderDependency: 10 AnySetup *$keyword"
    echo "*Default$keyword: ${paper}x${default_length}mm"
    for mm in $lengths; do
      awk -v k="$keyword" -v p="$paper" -v w="$paper_pt" -v mm="$mm" 'BEGIN {
        printf "*%s %sx%smm/%s x %s mm: \"<</PageSize[%s %.2f]/ImagingBBox null>>setpagedevice\"\n", k, p, mm, p, mm, w, mm * 72 / 25.4 }'
    done
    echo "*CloseUI: *$keyword"
  done
  echo "*DefaultImageableArea: ${paper}x${default_length}mm"
  for mm in $lengths; do
    awk -v p="$paper" -v mm="$mm" -v l="$left" -v r="$right" 'BEGIN {
      printf "*ImageableArea %sx%smm/%s x %s mm: \"%s 0 %s %.2f\"\n", p, mm, p, mm, l, r, mm * 72 / 25.4 }'
  done
  echo "*DefaultPaperDimension: ${paper}x${default_length}mm"
  for mm in $lengths; do
    awk -v p="$paper" -v mm="$mm" -v w="$paper_pt" 'BEGIN {
      printf "*PaperDimension %sx%smm/%s x %s mm: \"%s %.2f\"\n", p, mm, p, mm, w, mm * 72 / 25.4 }'
  done
  cat <<PPD
*% A custom length from 20 mm to 5 m (14400 points); the width is the roll's.
*VariablePaperSize: True
*HWMargins: $left 0 $left 0
*MaxMediaWidth: "$paper_pt"
*MaxMediaHeight: "14400"
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
*ParamCustomPageSize Width: 1 points $paper_pt $paper_pt
*ParamCustomPageSize Height: 2 points 56.69 14400
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*% Pages are rendered as 8-bit grey, which the filter makes one bit at half intensity: CUPS's image
*% filter resamples a picture's rows when it dithers to one bit itself, so a logo would not print dot
*% for dot; at 8 bits it arrives as it is.
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 203dpi
*Resolution 203dpi/203 dpi: "<</HWResolution[203 203]/cupsBitsPerColor 8/cupsColorOrder 0/cupsColorSpace 3>>setpagedevice"
*CloseUI: *Resolution
PPD
  if [ "$cutter" = True ]; then
    cat <<'PPD'
*OpenUI *CutMedia/Cut: PickOne
*OrderDependency: 10 AnySetup *CutMedia
*DefaultCutMedia: Page
*CutMedia None/No cut: "<</CutMedia 0>>setpagedevice"
*CutMedia Job/After the job: "<</CutMedia 2>>setpagedevice"
*CutMedia Page/After every page: "<</CutMedia 4>>setpagedevice"
*CloseUI: *CutMedia
PPD
  fi
  cat <<PPD
*% Paper saving: the blank paper above the first inked row and below the last of each page is left
*% out, but for the margins kept (in printer dots, 8 a millimetre).
*OpenGroup: PaperSaving/Paper saving
*OpenUI *TrimBlank/Leave out blank paper: Boolean
*OrderDependency: 20 AnySetup *TrimBlank
*DefaultTrimBlank: True
*TrimBlank True/Yes: ""
*TrimBlank False/No, print the whole page: ""
*CloseUI: *TrimBlank
*OpenUI *TopMargin/Blank kept above: PickOne
*OrderDependency: 20 AnySetup *TopMargin
*DefaultTopMargin: 0
*TopMargin 0/None: ""
*TopMargin 8/1 mm: ""
*TopMargin 16/2 mm: ""
*TopMargin 40/5 mm: ""
*TopMargin 80/10 mm: ""
*CloseUI: *TopMargin
*OpenUI *BottomMargin/Blank kept below: PickOne
*OrderDependency: 20 AnySetup *BottomMargin
*DefaultBottomMargin: 16
*BottomMargin 0/None: ""
*BottomMargin 8/1 mm: ""
*BottomMargin 16/2 mm: ""
*BottomMargin 40/5 mm: ""
*BottomMargin 80/10 mm: ""
*CloseUI: *BottomMargin
*CloseGroup: PaperSaving
*OpenUI *CashDrawer/Cash drawer: PickOne
*OrderDependency: 20 AnySetup *CashDrawer
*DefaultCashDrawer: None
*CashDrawer None/Do not open: ""
*CashDrawer Drawer1Before/Open drawer 1 before the job: ""
*CashDrawer Drawer1After/Open drawer 1 after the job: ""
*CashDrawer Drawer2Before/Open drawer 2 before the job: ""
*CashDrawer Drawer2After/Open drawer 2 after the job: ""
*CloseUI: *CashDrawer
*% Plain text: in the printer's own fonts (texttotill), or drawn as a picture through PDF and raster.
*OpenGroup: Text/Plain text
*OpenUI *TextPrinting/Print plain text: PickOne
*OrderDependency: 20 AnySetup *TextPrinting
*DefaultTextPrinting: PrinterFont
*TextPrinting PrinterFont/In the printer's font: ""
*TextPrinting Raster/As a picture: ""
*CloseUI: *TextPrinting
*OpenUI *TextFont/Printer font: PickOne
*OrderDependency: 20 AnySetup *TextFont
*DefaultTextFont: A
*TextFont A/Font A, $columns_a characters a line: ""
*TextFont B/Font B (small), $columns_b characters a line: ""
*CloseUI: *TextFont
*OpenUI *TextColumns/Characters a line: PickOne
*OrderDependency: 20 AnySetup *TextColumns
*DefaultTextColumns: Auto
*TextColumns Auto/As many as the font fits: ""
PPD
  for columns in 20 24 28 32 40 42 48 56 64; do
    if [ "$columns" -le "$columns_b" ]; then echo "*TextColumns $columns/$columns: \"\""; fi
  done
  cat <<PPD
*CloseUI: *TextColumns
*OpenUI *TextEncoding/Text encoding: PickOne
*OrderDependency: 20 AnySetup *TextEncoding
*DefaultTextEncoding: Auto
*TextEncoding Auto/UTF-8, else GBK: ""
*TextEncoding UTF-8/UTF-8: ""
*TextEncoding GBK/GBK (Chinese): ""
*CloseUI: *TextEncoding
*CloseGroup: Text
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
*Font Courier-Bold: Standard "(002.004S)" Standard ROM
*% End of $file.GPD
PPD
}

echo "$models" | while IFS='|' read -r file name paper cutter number products; do
  for folder in 'Windows NT x86' 'Windows x64'; do
    describe "$file" "$name" "$paper" "$cutter" "$number" "$products" > "$folder/$file.GPD"
  done
done
