// SPDX-License-Identifier: Apache-2.0
// One change of the OPOS store, made whole or not at all: a registry transaction on
// HKEY_LOCAL_MACHINE, under the hive's lock and on its newest content, that other processes see at
// once and that reaches the disk as one record. When this thread already has a transaction open (an
// add decides on the store and then writes its entry), the change is part of that one and the outer
// scope commits it.
#pragma once

#include "platform/registry.h"

class StoreChange {
 public:
  StoreChange() : started_(transaction_.status()) {}

  // False when the store cannot be changed (it cannot be read, or is not ours to write).
  bool ok() const { return started_ == ERROR_SUCCESS || joined(); }
  // Makes the change durable; true when it is (or will be, with the outer transaction). Without it
  // the change is dropped when the scope ends.
  bool Commit() {
    return joined() || (started_ == ERROR_SUCCESS && transaction_.Commit() == ERROR_SUCCESS);
  }

 private:
  bool joined() const { return started_ == ERROR_NOT_SUPPORTED; }

  RegTransaction transaction_;
  LONG started_;
};
