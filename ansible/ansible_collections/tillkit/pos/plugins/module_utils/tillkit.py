# SPDX-License-Identifier: Apache-2.0
# -*- coding: utf-8 -*-
# Shared by the modules of tillkit.pos: running the kit's programs as the package installs them
# (nerolf, harvo, tillkit-printd on PATH), in the prefix the task's environment names
# (TILLKIT_PREFIX), and applying till descriptions through `nerolf apply`.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import tempfile


def run_kit(module, program, args, check_rc=False):
    """Runs one of the kit's programs; returns (rc, stdout, stderr)."""
    path = module.get_bin_path(program, required=True)
    return module.run_command([path] + list(args), check_rc=check_rc, environ_update={'LC_ALL': 'C.UTF-8'})


def kit_message(rc, out, err):
    """The kit's own words about a failure: what it printed, without empty lines."""
    lines = [line for line in (err or '').splitlines() + (out or '').splitlines() if line.strip()]
    return '\n'.join(lines) if lines else 'exit status %d' % rc


def without_none(value):
    if isinstance(value, dict):
        return dict((k, without_none(v)) for k, v in value.items() if v is not None)
    if isinstance(value, list):
        return [without_none(v) for v in value]
    return value


def entry_line(entry):
    """One line of a diff for an entry of `nerolf list --json`."""
    line = '%s %s %s' % (entry['class'], entry['ldn'], entry['port'] if entry['port'] is not None else '-')
    if entry.get('baud') is not None:
        line += ' %s %s' % (entry['baud'], entry['parity'])
    for name, value in sorted(entry.get('values', {}).items()):
        line += ' %s=%s' % (name, value)
    return line


def entries_text(entries):
    return ''.join(entry_line(e) + '\n' for e in sorted(entries, key=lambda e: (e['ldn'].lower(), e['class'])))


def apply_devices(module, devices, exclusive=False):
    """Runs `nerolf apply` on a description of devices (in check mode with --check) and exits the module
    with its outcome: changed, the changes, the entries after, and a before/after diff."""
    description = {'devices': [without_none(d) for d in devices]}
    handle, path = tempfile.mkstemp(prefix='tillkit-till-', suffix='.json', dir=module.tmpdir)
    try:
        with os.fdopen(handle, 'w') as f:
            json.dump(description, f)
        args = ['apply', path, '--json']
        if exclusive:
            args.append('--exclusive')
        if module.check_mode:
            args.append('--check')
        rc, out, err = run_kit(module, 'nerolf', args)
    finally:
        os.unlink(path)
    if rc != 0:
        # The description is the module's temporary file: its name says nothing to the user.
        message = kit_message(rc, out, err).replace('nerolf: %s: ' % path, 'nerolf: the till description: ')
        module.fail_json(msg=message, rc=rc, stdout=out, stderr=err)
    try:
        report = json.loads(out)
    except ValueError:
        module.fail_json(msg='nerolf apply printed no JSON report', stdout=out, stderr=err)
    result = dict(changed=report['changed'], changes=report['changes'], devices=report['after'])
    if module._diff:
        result['diff'] = dict(before=entries_text(report['before']), after=entries_text(report['after']))
    module.exit_json(**result)


DEVICE_OPTIONS = dict(
    ldn=dict(type='str', required=True),
    port=dict(type='str'),
    baud=dict(type='int'),
    parity=dict(type='str'),
    values=dict(type='dict'),
    state=dict(type='str', choices=['present', 'absent'], default='present'),
)
DEVICE_OPTIONS['class'] = dict(type='str')
