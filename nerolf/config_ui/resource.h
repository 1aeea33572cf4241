// SPDX-License-Identifier: Apache-2.0
// Numbers of nerolf's resources (templates, controls, strings, pictures) in nerolf/resources/nerolf.rc.
#pragma once

#include "platform/win_user.h"

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr UINT IDD_NEROLF_DIALOG = 102;
constexpr UINT IDD_OPOSTEST = 130;
constexpr UINT IDD_ADDLDN = 133;
constexpr UINT IDI_PRINTER = 138;
constexpr UINT IDI_DRAWER_CLOSED = 140;
constexpr UINT IDI_DRAWER_OPEN = 141;
constexpr UINT IDR_MAINFRAME = 151;
constexpr UINT IDB_EMBLEM = 152;

constexpr UINT IDM_ABOUTBOX = 0x0010;

// Main window.
constexpr int IDC_LIST_COM = 1000;
constexpr int IDC_LIST_BAUDRATE = 1001;
constexpr int IDC_LIST_LPT = 1002;
constexpr int IDC_TREE_DEVICES = 1009;
constexpr int IDC_BTN_ADDLDN = 1010;
constexpr int IDC_BTN_CONFIGURE = 1011;
constexpr int IDC_BTN_REMOVE = 1012;
constexpr int IDC_BTN_OPOSTEST = 1013;
constexpr int IDC_EDIT_LDN = 1028;
constexpr int IDC_LIST_DATABITS = 1030;
constexpr int IDC_LIST_STOPBITS = 1031;
constexpr int IDC_LIST_HANDSHAKE = 1032;
constexpr int IDC_LIST_PARITY = 1033;
constexpr int IDC_IP_NET = 1035;

// Add-device dialog (the serial lists, the LDN field and the IP field share the main window's numbers).
constexpr int IDC_LIST_PORT = 1000;
constexpr int IDC_LIST_CLASS = 1002;
constexpr int IDC_LIST_MODEL = 1003;

// Test dialog: the nine sample buttons, the OPOS POSPrinter control, the cut mode radio group.
constexpr int IDC_BTN_SAMPLE_PRINT = 1011;
constexpr int IDC_BTN_LOGO = 1012;
constexpr int IDC_BTN_BARCODE = 1013;
constexpr int IDC_BTN_MERCHANT = 1015;
constexpr int IDC_BTN_CUSTOMER = 1016;
constexpr int IDC_BTN_PRINT_RECEIPT = 1017;
constexpr int IDC_BTN_ATM_RECEIPT = 1018;
constexpr int IDC_BTN_ACCOUNT_SUMMARY = 1019;
constexpr int IDC_BTN_DIRECTIO = 1023;
constexpr int IDC_OPOS_POSPRINTER = 1024;
constexpr int IDC_RADIO_PART_CUT = 1037;
constexpr int IDC_RADIO_FULL_CUT = 1038;
constexpr int IDC_RADIO_NO_CUT = 1039;

// The message the add-device dialog sends the main window when an entry was appended.
constexpr UINT WM_SHOW_NEW_ENTRY = WM_USER + 100;
