#!/usr/bin/python
# SPDX-License-Identifier: Apache-2.0
# -*- coding: utf-8 -*-
# The print service's trust: a site certificate it trusts to sign requests, or an origin it allows or
# denies, through `tillkit-printd trust ...` and `tillkit-printd allow|deny|forget|list`.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: print_service_trust
short_description: A trusted site certificate or an allowed origin of the kit's print service
description:
  - Keeps one decision of C(tillkit-printd), the till's print service for web POS pages, either a site
    certificate it trusts to sign requests (C(tillkit-printd trust add|remove)), or an origin it allows or
    denies (C(tillkit-printd allow|deny|forget)).
  - C(tillkit-printd) is found on C(PATH); its state is in the prefix the task's environment names in
    C(TILLKIT_PREFIX) (else the machine's, C(/var/lib/tillkit)).
  - Give one of I(certificate), I(certificate_content), I(fingerprint), I(name) or I(origin).
version_added: "1.0.0"
author: tillkit developers
options:
  certificate:
    description:
      - A certificate file on the till (PEM, the first certificate in it, or DER). Compared with the
        trusted ones by its SHA-256 fingerprint.
    type: path
  certificate_content:
    description:
      - The certificate itself (PEM text), instead of a file.
    type: str
  fingerprint:
    description:
      - With I(state=absent), the trusted certificate to remove by its SHA-256 fingerprint (at least 8
        hexadecimal digits; colons and case are ignored).
    type: str
  name:
    description:
      - With I(state=absent), the trusted certificate to remove by its common name.
    type: str
  origin:
    description:
      - A web origin, C(scheme://host[:port]) with C(http) or C(https), compared as the print service
        normalises it (case, the scheme's own port).
    type: str
  decision:
    description:
      - For I(origin), whether pages of the origin are allowed or denied.
    type: str
    choices: [allow, deny]
    default: allow
  state:
    description:
      - C(present) trusts the certificate or records the decision; C(absent) stops trusting the
        certificate or forgets the origin.
    type: str
    choices: [present, absent]
    default: present
notes:
  - Supports check mode and diff mode.
'''

EXAMPLES = r'''
- name: Trust the shop's web POS site certificate
  tillkit.pos.print_service_trust:
    certificate: /etc/ssl/certs/pos.example.crt

- name: Allow the shop's web POS site
  tillkit.pos.print_service_trust:
    origin: https://pos.example

- name: Deny a former supplier's site
  tillkit.pos.print_service_trust:
    origin: https://old-pos.example
    decision: deny

- name: No longer trust a certificate
  tillkit.pos.print_service_trust:
    name: pos.example
    state: absent
'''

RETURN = r'''
certificates:
  description: The trusted certificates afterwards (fingerprint, common name, expiry).
  returned: always
  type: list
  elements: dict
origins:
  description: The origin decisions afterwards (origin, decision).
  returned: always
  type: list
  elements: dict
'''

import base64
import hashlib
import os
import re
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.tillkit.pos.plugins.module_utils.tillkit import kit_message, run_kit

PROGRAM = 'tillkit-printd'


def der_of(data):
    """The DER bytes of the first certificate of a PEM text, or the bytes themselves (DER)."""
    match = re.search(br'-----BEGIN CERTIFICATE-----(.+?)-----END CERTIFICATE-----', data, re.S)
    if not match:
        return data
    return base64.b64decode(re.sub(br'\s', b'', match.group(1)))


def normalize_origin(text):
    """The origin as the print service keeps it, or None when it is none (the service says why)."""
    match = re.match(r'^\s*([A-Za-z]+)://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+)(?::([0-9]+))?\s*$', text)
    if not match:
        return None
    scheme, host, port = match.group(1).lower(), match.group(2).lower(), match.group(3)
    if scheme not in ('http', 'https'):
        return None
    origin = '%s://%s' % (scheme, host)
    if port is not None:
        number = int(port)
        if number < 1 or number > 65535:
            return None
        if number != (80 if scheme == 'http' else 443):
            origin += ':%d' % number
    return origin


def main():
    module = AnsibleModule(
        argument_spec=dict(
            certificate=dict(type='path'),
            certificate_content=dict(type='str'),
            fingerprint=dict(type='str'),
            name=dict(type='str'),
            origin=dict(type='str'),
            decision=dict(type='str', choices=['allow', 'deny'], default='allow'),
            state=dict(type='str', choices=['present', 'absent'], default='present'),
        ),
        required_one_of=[('certificate', 'certificate_content', 'fingerprint', 'name', 'origin')],
        mutually_exclusive=[('certificate', 'certificate_content', 'fingerprint', 'name', 'origin')],
        supports_check_mode=True)
    p = module.params
    state = p['state']

    def run(args):
        rc, out, err = run_kit(module, PROGRAM, args)
        if rc != 0:
            module.fail_json(msg=kit_message(rc, out, err), rc=rc, stdout=out, stderr=err)
        return out

    def certificates():
        rows = [line.split('\t') for line in run(['trust', 'list']).splitlines() if line]
        return [dict(fingerprint=r[0], common_name=r[1], not_after=r[2]) for r in rows if len(r) == 3]

    def origins():
        rows = [line.split('\t') for line in run(['list']).splitlines() if line]
        return [dict(decision=r[0], origin=r[1]) for r in rows if len(r) == 2]

    def text_of(certs, rules):
        return ''.join('trust %s %s\n' % (c['fingerprint'], c['common_name']) for c in certs) + \
            ''.join('%s %s\n' % (r['decision'], r['origin']) for r in rules)

    before_certs, before_origins = certificates(), origins()
    changed = False

    if p['origin'] is not None:
        origin = normalize_origin(p['origin'])
        current = next((r['decision'] for r in before_origins if r['origin'] == origin), None)
        if state == 'present':
            changed = current != p['decision']
            command = [p['decision'], p['origin']]
        else:
            changed = current is not None
            command = ['forget', p['origin']]
        if origin is None:
            changed = True  # the service refuses it, in its own words
        if changed and (not module.check_mode or origin is None):
            run(command)
    elif p['certificate'] is not None or p['certificate_content'] is not None:
        if p['certificate'] is not None:
            try:
                with open(p['certificate'], 'rb') as f:
                    data = f.read()
            except (IOError, OSError) as e:
                module.fail_json(msg='%s cannot be read: %s' % (p['certificate'], e))
        else:
            data = to_bytes(p['certificate_content'])
        fingerprint = hashlib.sha256(der_of(data)).hexdigest()
        trusted = any(c['fingerprint'] == fingerprint for c in before_certs)
        changed = trusted != (state == 'present')
        if changed and not module.check_mode:
            if state == 'absent':
                run(['trust', 'remove', fingerprint])
            elif p['certificate'] is not None:
                run(['trust', 'add', p['certificate']])
            else:
                handle, path = tempfile.mkstemp(suffix='.crt', dir=module.tmpdir)
                try:
                    with os.fdopen(handle, 'wb') as f:
                        f.write(data)
                    run(['trust', 'add', path])
                finally:
                    os.unlink(path)
    else:
        if state != 'absent':
            module.fail_json(msg='fingerprint and name remove a certificate: they need state=absent')
        which = p['fingerprint'] if p['fingerprint'] is not None else p['name']
        if p['fingerprint'] is not None:
            key = re.sub(r'[:\s]', '', which).lower()
            matched = [c for c in before_certs if c['fingerprint'].startswith(key)] if len(key) >= 8 else []
        else:
            matched = [c for c in before_certs if c['common_name'] == which]
        changed = bool(matched)
        if changed and not module.check_mode:
            run(['trust', 'remove', which])

    after_certs, after_origins = (certificates(), origins()) if changed and not module.check_mode else \
        (before_certs, before_origins)
    result = dict(changed=changed, certificates=after_certs, origins=after_origins)
    if module._diff:
        result['diff'] = dict(before=text_of(before_certs, before_origins), after=text_of(after_certs, after_origins))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
