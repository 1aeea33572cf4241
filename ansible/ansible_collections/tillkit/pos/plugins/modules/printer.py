#!/usr/bin/python
# SPDX-License-Identifier: Apache-2.0
# -*- coding: utf-8 -*-
# A spooler printer of one of the kit's models, installed with `harvo install`.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: printer
short_description: A spooler printer of one of the kit's models
description:
  - Makes the print spooler hold a printer of a model on a port, as C(harvo install) installs it
    (driver, printer named after the model, "MODEL (copy 1)" for a second one), and optionally makes it
    the default printer; or removes the model's printers on that port.
  - A printer counts as present when the spooler holds a printer whose driver is the model on the port
    given (any port when none is given). C(harvo) is found on C(PATH); the spooler is the machine's
    CUPS when a scheduler answers, else the kit's embedded spooler in the prefix of C(TILLKIT_PREFIX)
    (C(TILLKIT_SPOOLER) chooses one).
version_added: "1.0.0"
author: tillkit developers
options:
  model:
    description:
      - A row 0-6 or a display name (KT-21, KT-21C, LM220-D, LM440-D, KT-35, KT-27, KT-27C), in any case.
    type: str
    required: true
  port:
    description:
      - The spooler port, C(LPT1:)-C(LPT3:), C(COM1:)-C(COM16:) or C(USB001)-C(USB999). When not given,
        a new printer takes the port C(harvo install) chooses (the attached USB printer's, else
        C(LPT1:)) and any printer of the model counts as present.
    type: str
  default:
    description:
      - Make the printer the default printer.
    type: bool
    default: false
  state:
    description:
      - C(present) installs the printer when the spooler holds none of the model on the port;
        C(absent) removes every printer of the model on the port.
    type: str
    choices: [present, absent]
    default: present
notes:
  - Supports check mode and diff mode.
  - Installing into CUPS takes CUPS's rights (root or the lpadmin group).
'''

EXAMPLES = r'''
- name: The counter's receipt printer on the first USB port, default for every program
  tillkit.pos.printer:
    model: LM440-D
    port: USB001
    default: true
'''

RETURN = r'''
name:
  description: The spooler's name of the printer (present), or the names removed (absent).
  returned: always
  type: raw
  sample: LM440-D
printers:
  description: The spooler's printers afterwards, as C(harvo printers --json) lists them.
  returned: always
  type: list
  elements: dict
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tillkit.pos.plugins.module_utils.tillkit import kit_message, run_kit


def harvo_json(module, args):
    rc, out, err = run_kit(module, 'harvo', args)
    try:
        return json.loads(out)
    except ValueError:
        module.fail_json(msg=kit_message(rc, out, err), rc=rc)


def printers_text(printers):
    return ''.join('%s\t%s\t%s%s\n' % (p['name'], p['driver'], p['port'], '\tdefault' if p['default'] else '')
                   for p in printers)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            model=dict(type='str', required=True),
            port=dict(type='str'),
            default=dict(type='bool', default=False),
            state=dict(type='str', choices=['present', 'absent'], default='present'),
        ),
        supports_check_mode=True)
    model, port, state = module.params['model'], module.params['port'], module.params['state']

    models = harvo_json(module, ['detect', '--json']).get('models', [])
    if model.isdigit() and int(model) < len(models):
        display = models[int(model)]
    else:
        display = next((m for m in models if m.lower() == model.lower()), None)
    if display is None:
        # harvo's own words for it (its install refuses the same way).
        module.fail_json(msg='harvo: unknown model "%s"' % model)

    before = harvo_json(module, ['printers', '--json'])['printers']
    matching = [p for p in before if p['driver'].lower() == display.lower() and
                (port is None or p['port'].lower() == port.lower())]
    changed = False
    names = []

    def run(args):
        rc, out, err = run_kit(module, 'harvo', args)
        if rc != 0:
            module.fail_json(msg=kit_message(rc, out, err), rc=rc, stdout=out, stderr=err)
        return out

    if state == 'present':
        if matching:
            name = matching[0]['name']
            is_default = matching[0]['default']
        else:
            changed = True
            name, is_default = display, False
            if not module.check_mode:
                out = run(['install', display] + (['--port', port] if port else []))
                name = next((line[len('printer: '):] for line in out.splitlines() if line.startswith('printer: ')),
                            display)
        if module.params['default'] and not is_default:
            changed = True
            if not module.check_mode:
                run(['default', name])
        names = name
    else:
        for printer in matching:
            changed = True
            names.append(printer['name'])
            if not module.check_mode:
                run(['remove', printer['name']])

    after = harvo_json(module, ['printers', '--json'])['printers'] if changed and not module.check_mode else before
    result = dict(changed=changed, name=names, printers=after)
    if module._diff:
        result['diff'] = dict(before=printers_text(before), after=printers_text(after))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
