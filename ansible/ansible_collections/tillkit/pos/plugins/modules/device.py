#!/usr/bin/python
# SPDX-License-Identifier: Apache-2.0
# -*- coding: utf-8 -*-
# One POSPrinter or CashDrawer entry of a till's OPOS store, through `nerolf apply`.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: device
short_description: One POSPrinter or CashDrawer entry of a till's OPOS store
description:
  - Makes one entry of the OPOS store hold the class, port, serial settings and optional device values
    given, or removes it, with C(nerolf apply) (one registry transaction; the store's own checks and
    messages). Other entries are left alone.
  - The store is the one of the prefix the task's environment names in C(TILLKIT_PREFIX) (else the
    machine's, C(/var/lib/tillkit)); C(nerolf) is found on C(PATH).
  - An entry whose class, or whose kind of port (serial, parallel, network), changes is removed and
    added anew, as the store keeps it; other changes are made in place.
version_added: "1.0.0"
author: tillkit developers
options:
  class:
    description:
      - C(posprinter) or C(cashdrawer). Needed when I(state=present).
    type: str
  ldn:
    description:
      - The logical device name applications open the device by; at most 49 bytes of GBK text. Names
        are matched without regard to case, as the store compares them.
    type: str
    required: true
  port:
    description:
      - C(COM1)-C(COM16), C(LPT1)-C(LPT3) or an IPv4 address, as C(nerolf add) takes it. Needed when
        I(state=present).
    type: str
  baud:
    description:
      - The baud rate of a serial port (1200 2400 4800 9600 19200 38400 57600 115200); 19200 when not
        given.
    type: int
  parity:
    description:
      - C(none), C(even) or C(odd), for a serial port; C(none) when not given.
    type: str
  values:
    description:
      - The entry's optional device values (C(PaperWidthDots), C(LineChars), C(Cutter), C(Model),
        C(QRErrorLevel), C(DrawerPin) ...; see docs/opos.md). When given, exactly these are kept and the
        other known ones removed; when not given, the entry's values are left as they are.
    type: dict
  state:
    description:
      - Whether the entry exists.
    type: str
    choices: [present, absent]
    default: present
notes:
  - Supports check mode and diff mode.
  - Refusals (a bad port, an LDN too long, a port another entry holds) fail the task with nerolf's own
    message, and leave the store unchanged.
'''

EXAMPLES = r'''
- name: The receipt printer at the front counter
  tillkit.pos.device:
    class: posprinter
    ldn: Front
    port: COM1
    baud: 19200
    parity: none
  environment:
    TILLKIT_PREFIX: /var/lib/tillkit

- name: A 58 mm kitchen printer without cutter on the network
  tillkit.pos.device:
    class: posprinter
    ldn: Kitchen
    port: 192.168.7.20
    values: {PaperWidthDots: 384, Cutter: 0}

- name: The old drawer is gone
  tillkit.pos.device:
    ldn: Drawer2
    state: absent
'''

RETURN = r'''
changes:
  description: What was changed (or would be, in check mode), as C(nerolf apply --json) reports it.
  returned: always
  type: list
  elements: dict
  sample: [{action: change, ldn: Front, before: {port: COM1}, after: {port: COM2}}]
devices:
  description: Every entry of the store afterwards, as C(nerolf list --json) gives them.
  returned: always
  type: list
  elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tillkit.pos.plugins.module_utils.tillkit import DEVICE_OPTIONS, apply_devices


def main():
    module = AnsibleModule(argument_spec=dict(DEVICE_OPTIONS), supports_check_mode=True,
                           required_if=[('state', 'present', ('class', 'port'))])
    apply_devices(module, [dict(module.params)], exclusive=False)


if __name__ == '__main__':
    main()
