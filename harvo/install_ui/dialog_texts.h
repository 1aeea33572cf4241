// SPDX-License-Identifier: Apache-2.0
// The texts of the install configuration dialog in its two languages: Chinese (PRC) for the language
// identifier 0x0804, English for every other one. Chinese texts are GBK bytes.
#pragma once

#include "platform/win_types.h"

struct LocalText {
  const char* chinese;
  const char* english;
  // The text for the language identifier: Chinese for 0x0804, else English.
  const char* For(LANGID language) const { return language == 0x0804 ? chinese : english; }
};

// the recommendation, with the system name, the architecture and the system name: 您正使用的是%s %s系统。\n推荐选择%s进行安装。
inline constexpr LocalText kRecommendation{
    "\xC4\xFA\xD5\xFD\xCA\xB9\xD3\xC3\xB5\xC4\xCA\xC7%s %s\xCF\xB5\xCD\xB3\xA1\xA3\n\xCD\xC6\xBC\xF6\xD1\xA1\xD4\xF1%s\xBD\xF8\xD0\xD0\xB0\xB2\xD7\xB0\xA1\xA3",
    "You are using %s %s OS.\nPlease select %s to install."};
// Install without a model button checked: 请选择一个打印机型号！
inline constexpr LocalText kSelectSeries{
    "\xC7\xEB\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xB4\xF2\xD3\xA1\xBB\xFA\xD0\xCD\xBA\xC5\xA3\xA1",
    "Please select a printer series !"};
// a failed installation (the English text ends with a blank): 安装失败！
inline constexpr LocalText kInstallFailed{"\xB0\xB2\xD7\xB0\xCA\xA7\xB0\xDC\xA3\xA1",
                                          "Install Failed ! "};
// success on "LPT1:": open the port settings?: 安装成功！\n是否要对打印机进行端口设置？
inline constexpr LocalText kConfigurePortQuestion{
    "\xB0\xB2\xD7\xB0\xB3\xC9\xB9\xA6\xA3\xA1\n\xCA\xC7\xB7\xF1\xD2\xAA\xB6\xD4\xB4\xF2\xD3\xA1\xBB\xFA\xBD\xF8\xD0\xD0\xB6\xCB\xBF\xDA\xC9\xE8\xD6\xC3\xA3\xBF",
    "Succeed !\nDo you want to configure printer now?"};
// success on a USB port: print the test page?: 安装成功！\n是否要打印测试页？
inline constexpr LocalText kTestPageQuestion{
    "\xB0\xB2\xD7\xB0\xB3\xC9\xB9\xA6\xA3\xA1\n\xCA\xC7\xB7\xF1\xD2\xAA\xB4\xF2\xD3\xA1\xB2\xE2\xCA\xD4\xD2\xB3\xA3\xBF",
    "Succeed !\nDo you want to printing test page?"};
// the heading of the ports the virtual serial port driver created: 生成的虚拟串口是：
inline constexpr LocalText kCreatedComPorts{
    "\xC9\xFA\xB3\xC9\xB5\xC4\xD0\xE9\xC4\xE2\xB4\xAE\xBF\xDA\xCA\xC7\xA3\xBA",
    "The created COM port is:"};

// The caption and the control texts that change with the language (the others are the same in both).
inline constexpr LocalText kCaption{"\xB0\xB2\xD7\xB0\xC5\xE4\xD6\xC3",
                                    "Install Configuration"};  // 安装配置
struct ControlText {
  int id;
  LocalText text;
};
inline constexpr ControlText kControlTexts[] = {
    {1022,
     {"\xD1\xA1\xD4\xF1\xC4\xFA\xB5\xC4\xB2\xD9\xD7\xF7\xCF\xB5\xCD\xB3",
      "Select Windows OS"}},  // 选择您的操作系统
    {1023,
     {"\xB0\xB2\xD7\xB0\xC7\xFD\xB6\xAF\xC0\xE0\xD0\xCD", "Select Install Port"}},  // 安装驱动类型
    {1009,
     {"\xB0\xB2\xD7\xB0USB\xD0\xE9\xC4\xE2\xB4\xAE\xBF\xDA\xC7\xFD\xB6\xAF",
      "Install USB Virtual Serial Port Driver"}},  // 安装USB虚拟串口驱动
    {1010,
     {"\xB0\xB2\xD7\xB0\xC6\xD5\xCD\xA8\xB4\xF2\xD3\xA1\xBB\xFA\xC7\xFD\xB6\xAF",
      "Select POS-Printer Type"}},  // 安装普通打印机驱动
    {1024,
     {"\xD1\xA1\xD4\xF1\xC4\xFA\xB5\xC4\xB4\xF2\xD3\xA1\xBB\xFA\xC0\xE0\xD0\xCD",
      "Select Printer Series"}},  // 选择您的打印机类型
    {1018,
     {"\xCA\xC7\xB7\xF1\xC9\xE8\xD6\xC3\xB3\xC9\xC4\xAC\xC8\xCF\xB4\xF2\xD3\xA1\xBB\xFA",
      "Set Default Printer"}},                                    // 是否设置成默认打印机
    {1019, {"\xBF\xAA\xCA\xBC\xB0\xB2\xD7\xB0", "Install Now"}},  // 开始安装
    {1020, {"\xCD\xCB\xB3\xF6", "Cancel"}},                       // 退出
    {1027, {"\xBC\xEC\xB2\xE2USB\xB6\xCB\xBF\xDA", "Check USB Port"}},  // 检测USB端口
    {1030,
     {"*\xCB\xB5\xC3\xF7\xA3\xBA\xBA\xF3\xD7\xBA\xD7\xD6\xC4\xB8\xA1\xB0"
      "C\xA1\xB1\xB1\xED\xCA\xBE\xB4\xF8\xC7\xD0\xB5\xB6\xBB\xFA\xD0\xCD",
      "*Remarks: \"C\" means item with cutter"}},  // *说明：后缀字母“C”表示带切刀机型
    {1033, {"\xB4\xF2\xD3\xA1\xBB\xFA\xBD\xD3\xBF\xDA :", "Printer Interface :"}},  // 打印机接口 :
    {1035, {"\xC6\xE4\xCB\xFC", "Other"}},                                          // 其它
};
