// SPDX-License-Identifier: Apache-2.0
#include "platform/registry/hive_undo.h"

#include <cassert>
#include <cstdio>
#include <utility>

namespace tillkit::registry {

struct HiveUndoLog::Step {
  enum Kind {
    RestoreData,  // a value that existed was set: its old type and data (place and name case stay)
    RemoveValue,  // a value was added (it went last)
    InsertValue,  // a value was deleted: it goes back at `position`
    RemoveKey,    // key `name` was created below `path`, with every level below it
    AttachKey,    // `key` was deleted from below `path`
    RestoreRoot,  // the whole tree was deleted: `key` is the old root
  } kind;
  KeyPath path;
  RegValue value;  // RestoreData, RemoveValue (the name), InsertValue
  std::size_t position = 0;
  std::string name;
  std::unique_ptr<RegKey> key;
};

HiveUndoLog::HiveUndoLog() = default;
HiveUndoLog::~HiveUndoLog() = default;
HiveUndoLog::HiveUndoLog(HiveUndoLog&&) noexcept = default;
HiveUndoLog& HiveUndoLog::operator=(HiveUndoLog&&) noexcept = default;

void HiveUndoLog::Apply(Hive& hive, const HiveOp& op) {
  switch (op.kind) {
    case HiveOp::CreateKey:
    case HiveOp::SetValue: {
      // The first missing level, if any, is where the created keys begin.
      RegKey* key = &hive.root();
      for (std::size_t i = 0; i < op.path.size(); ++i) {
        RegKey* sub = key->FindSubkey(op.path[i]);
        if (!sub) {
          steps_.push_back(Step{Step::RemoveKey,
                                KeyPath(op.path.begin(), op.path.begin() + static_cast<long>(i)),
                                {},
                                0,
                                op.path[i],
                                nullptr});
          break;
        }
        key = sub;
      }
      key = hive.Ensure(op.path);
      if (op.kind == HiveOp::CreateKey) break;
      if (const RegValue* old = key->FindValue(op.value.name)) {
        steps_.push_back(Step{Step::RestoreData, op.path, *old, 0, {}, nullptr});
      } else {
        steps_.push_back(
            Step{Step::RemoveValue, op.path, RegValue{op.value.name, 0, {}}, 0, {}, nullptr});
      }
      key->SetValue(op.value.name, op.value.type, op.value.data);
      break;
    }
    case HiveOp::DeleteValue: {
      RegKey* key = hive.Find(op.path);
      Step step{Step::InsertValue, op.path, {}, 0, {}, nullptr};
      if (key && key->DeleteValue(op.value.name, &step.value, &step.position))
        steps_.push_back(std::move(step));
      break;
    }
    case HiveOp::DeleteKey: {
      if (op.path.empty()) {
        steps_.push_back(
            Step{Step::RestoreRoot, {}, {}, 0, {}, hive.ReplaceRoot(std::make_unique<RegKey>(""))});
        break;
      }
      KeyPath parent_path(op.path.begin(), op.path.end() - 1);
      RegKey* parent = hive.Find(parent_path);
      std::unique_ptr<RegKey> deleted = parent ? parent->DetachSubkey(op.path.back()) : nullptr;
      if (deleted)
        steps_.push_back(
            Step{Step::AttachKey, std::move(parent_path), {}, 0, {}, std::move(deleted)});
      break;
    }
  }
}

namespace {
std::unique_ptr<RegKey> TakeKey(std::unique_ptr<RegKey>& key) { return std::move(key); }
std::unique_ptr<RegKey> TakeKey(const std::unique_ptr<RegKey>& key) { return key->Clone(); }

// A step whose key is gone: the tree was changed behind the log's back, and taking the other steps
// back would leave a tree that matches neither the file nor the transaction.
bool KeyOfStepMissing(const KeyPath& path) {
  std::string shown;
  for (const auto& element : path) shown += (shown.empty() ? "" : "\\") + element;
  std::fprintf(
      stderr,
      "tillkit: registry undo log: key \"%s\" of a logged change is gone; the tree was changed "
      "outside the log\n",
      shown.c_str());
  assert(!"the key of an undo step is gone");
  return false;
}

}  // namespace

template <typename StepRef>
bool HiveUndoLog::Undo(Hive& hive, StepRef& step) {
  // std::move of a const step's member copies it.
  if (step.kind == Step::RestoreRoot) {
    hive.ReplaceRoot(TakeKey(step.key));
    return true;
  }
  // Each step is taken back on the tree exactly as its op left it, so its key is there.
  RegKey* key = hive.Find(step.path);
  if (!key) return KeyOfStepMissing(step.path);
  switch (step.kind) {
    case Step::RestoreData:
      key->SetValue(step.value.name, step.value.type, std::move(step.value.data));
      break;
    case Step::RemoveValue: key->DeleteValue(step.value.name); break;
    case Step::InsertValue: key->InsertValue(step.position, std::move(step.value)); break;
    case Step::RemoveKey: key->DeleteSubkey(step.name); break;
    case Step::AttachKey: key->AttachSubkey(TakeKey(step.key)); break;
    case Step::RestoreRoot: break;
  }
  return true;
}

bool HiveUndoLog::RollBack(Hive& hive) {
  bool whole = true;
  for (auto step = steps_.rbegin(); step != steps_.rend() && whole; ++step)
    whole = Undo(hive, *step);
  steps_.clear();
  return whole;
}

Hive HiveUndoLog::Before(const Hive& hive) const {
  Hive copy = hive.Clone();
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) Undo(copy, *step);
  return copy;
}

}  // namespace tillkit::registry
