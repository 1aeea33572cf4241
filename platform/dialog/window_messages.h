// SPDX-License-Identifier: Apache-2.0
// Messages between the windows of the kit's processes.
//
// A process with published windows (window_directory.h) listens on a Unix socket beside its file. A
// message to a window of another process connects to that socket, sends the window's handle number,
// the message and its two parameters, and waits for the window procedure's result, at most
// kReplyTimeoutMs (a process that does not answer in time gives 0, as a hung window does). Only
// messages whose parameters are plain values can cross: WM_CLOSE, WM_SYSCOMMAND and the tab control
// messages TCM_GETITEMCOUNT, TCM_GETCURSEL, TCM_SETCURSEL and TCM_SETCURFOCUS; others are not sent.
//
// The receiving process serves the messages on its user-interface thread: the Qt host when the
// socket is readable, the script host before each command.
#pragma once

#include <string>

#include "platform/win_user.h"

namespace dlg::messages {

inline constexpr int kReplyTimeoutMs = 5000;

// Whether msg can be sent to another process.
bool CrossesProcesses(UINT msg);

// Listens on the socket at path (replacing an earlier one of this process); the descriptor to watch,
// or -1 when the socket cannot be made (a path too long for a socket, a folder not writable).
int Listen(const std::string& path);
void StopListening();
// The descriptor the hosts watch, -1 when the process does not listen.
int ListeningDescriptor();

// Serves every message waiting now, without blocking.
void ServeWaiting();

// Sends a message to window `serial` of the process listening at socket_path; its result, or 0 when
// it could not be delivered or was not answered in time.
LRESULT Send(const std::string& socket_path, int serial, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace dlg::messages
