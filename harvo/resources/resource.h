// SPDX-License-Identifier: Apache-2.0
// Numbers of harvo's resources (templates, controls, strings, pictures) in harvo/resources/harvo.rc.
#pragma once

#include "platform/win_user.h"

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr UINT IDD_HARVO_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDD_CONFIG_DIALOG = 135;
constexpr UINT IDB_TOP_PICTURE = 149;

// The system menu command of the About box.
constexpr UINT IDM_ABOUTBOX = 0x0010;

// Main window.
constexpr int IDC_STATIC_TITLE = 1026;

// Install configuration dialog.
constexpr int IDC_RADIO_WIN10 = 1002;  // the system group: 1002-1007
constexpr int IDC_RADIO_WIN81 = 1007;
constexpr int IDC_STATIC_OS_MESSAGE = 1008;
constexpr int IDC_RADIO_VCP_DRIVER = 1009;  // the install-type group: 1009-1010
constexpr int IDC_RADIO_PRINTER_DRIVER = 1010;
constexpr int IDC_RADIO_KT21 = 1011;  // the model group: 1011-1017, by catalogue row
constexpr int IDC_RADIO_KT21C = 1012;
constexpr int IDC_RADIO_LM220D = 1013;
constexpr int IDC_RADIO_LM440D = 1014;
constexpr int IDC_RADIO_KT35 = 1015;
constexpr int IDC_RADIO_KT27 = 1016;
constexpr int IDC_RADIO_KT27C = 1017;
constexpr int IDC_CHECK_DEFAULT = 1018;
constexpr int IDC_BTN_INSTALL = 1019;
constexpr int IDC_BTN_EXIT = 1020;
constexpr int IDC_GROUP_OS = 1022;
constexpr int IDC_GROUP_INSTALL_TYPE = 1023;
constexpr int IDC_GROUP_MODEL = 1024;
constexpr int IDC_GROUP_USB_CHECK = 1025;
constexpr int IDC_BTN_CHECK_USB = 1027;
constexpr int IDC_STATIC_REMARK = 1030;
constexpr int IDC_STATIC_INTERFACE = 1033;
constexpr int IDC_RADIO_USB = 1034;  // the interface group: 1034-1035
constexpr int IDC_RADIO_OTHER = 1035;
constexpr int IDC_STATIC_USB_PORT = 1039;
constexpr int IDC_PICTURE_TOP = 1042;
