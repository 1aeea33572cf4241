#!/usr/bin/python
# SPDX-License-Identifier: Apache-2.0
# -*- coding: utf-8 -*-
# A till's whole set of POSPrinter and CashDrawer entries, through `nerolf apply`.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: devices
short_description: A till's set of POSPrinter and CashDrawer entries
description:
  - Makes the OPOS store hold the entries described, with one C(nerolf apply) (one registry
    transaction; other programs see the store before or after, never between). Entries are added,
    changed and removed by the store's own operations, with their checks and messages; any refusal
    leaves the store as it was.
  - The store is the one of the prefix the task's environment names in C(TILLKIT_PREFIX) (else the
    machine's, C(/var/lib/tillkit)); C(nerolf) is found on C(PATH).
version_added: "1.0.0"
author: tillkit developers
options:
  devices:
    description:
      - The entries, each with the options of M(tillkit.pos.device) (C(class), C(ldn), C(port), C(baud),
        C(parity), C(values), C(state)).
    type: list
    elements: dict
    required: true
  exclusive:
    description:
      - Remove every entry the list does not name. Otherwise they are left alone.
    type: bool
    default: false
notes:
  - Supports check mode (the same decisions, refusals included, then dropped) and diff mode.
'''

EXAMPLES = r'''
- name: The counter's printers and drawer, and nothing else
  tillkit.pos.devices:
    exclusive: true
    devices:
      - {class: posprinter, ldn: Front, port: COM1, baud: 19200, parity: none}
      - {class: posprinter, ldn: Kitchen, port: 192.168.7.20}
      - {class: cashdrawer, ldn: Drawer1, port: COM2}
  environment:
    TILLKIT_PREFIX: /var/lib/tillkit
'''

RETURN = r'''
changes:
  description: What was changed (or would be, in check mode), as C(nerolf apply --json) reports it.
  returned: always
  type: list
  elements: dict
devices:
  description: Every entry of the store afterwards, as C(nerolf list --json) gives them.
  returned: always
  type: list
  elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tillkit.pos.plugins.module_utils.tillkit import DEVICE_OPTIONS, apply_devices


def main():
    module = AnsibleModule(
        argument_spec=dict(
            devices=dict(type='list', elements='dict', required=True, options=dict(DEVICE_OPTIONS),
                         required_if=[('state', 'present', ('class', 'port'))]),
            exclusive=dict(type='bool', default=False),
        ),
        supports_check_mode=True)
    apply_devices(module, module.params['devices'], exclusive=module.params['exclusive'])


if __name__ == '__main__':
    main()
