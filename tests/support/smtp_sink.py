#!/usr/bin/env python3
"""A mail sink for the tests: an SMTP server on loopback that takes every message and
writes what a mail program would show of it into <out>/<n>.json: the envelope (sender,
recipients), the decoded headers, the text body and each attachment's name, type and
bytes (base64). With --user and --password it asks for a login and refuses any other.
Prints READY once it listens; runs until terminated."""
import argparse, base64, json, os, signal, sys, threading
from email import message_from_bytes, policy

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # Mailboxes in the domain "refused.invalid" do not exist here.
        if address.endswith('@refused.invalid'):
            return '550 5.1.1 No such mailbox'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        msg = message_from_bytes(envelope.original_content or envelope.content, policy=policy.default)
        body = msg.get_body(preferencelist=('plain',))
        record = {
            'mail_from': envelope.mail_from,
            'rcpt_tos': envelope.rcpt_tos,
            'login': session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None,
            'from': str(msg['From']), 'to': str(msg['To']), 'cc': str(msg['Cc'] or ''),
            'subject': str(msg['Subject']),
            'body': body.get_content() if body is not None else None,
            'attachments': [
                {'name': part.get_filename(), 'type': part.get_content_type(),
                 'data': base64.b64encode(part.get_payload(decode=True)).decode()}
                for part in msg.iter_attachments()],
        }
        self.count += 1
        path = os.path.join(self.out, '%d.json' % self.count)
        with open(path + '.tmp', 'w', encoding='utf-8') as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(path + '.tmp', path)
        return '250 OK'


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--port', type=int, required=True)
    p.add_argument('--out', required=True)
    p.add_argument('--user')
    p.add_argument('--password')
    a = p.parse_args()
    kwargs = {}
    if a.user:
        def check(server, session, envelope, mechanism, auth_data):
            ok = isinstance(auth_data, LoginPassword) and \
                auth_data.login == a.user.encode() and auth_data.password == a.password.encode()
            return AuthResult(success=ok, handled=False, auth_data=auth_data)
        kwargs = dict(authenticator=check, auth_required=True, auth_require_tls=False)
    controller = Controller(Sink(a.out), hostname='127.0.0.1', port=a.port, **kwargs)
    controller.start()
    print('READY', flush=True)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    done.wait()
    controller.stop()


if __name__ == '__main__':
    sys.exit(main())
