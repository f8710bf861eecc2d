"""How the release words a failed signing, from osslsigncode's output as recorded with the two
OpenSSL versions the supported releases carry: OpenSSL 3.0 (Debian 12) names an HTTP error's
status in its error stack, OpenSSL 3.5 (Debian 13) only the content type of the answer. Both must
still say what the timestamp server answered. Needs neither tool.

Usage: python3 signing_reason_test.py
"""

import unittest

from uninstaller_tools.release import signing_reason

URL = "http://127.0.0.1:18090/"
FAILED = f"HTTP failure: Failed to get data from {URL}"
# Recorded standard error of "osslsigncode sign ... -ts URL" against a server answering
# "HTTP/1.0 500 Time stamping out of order", with the recorded first line kept (empty).
OPENSSL_30_STATUS = (
    f"\n{FAILED}\n"
    "40709B095E7F0000:error:1E800069:HTTP routines:parse_http_line1:received error:"
    "../crypto/http/http_client.c:490:code=500, reason=Time stamping out of order\n"
    "40709B095E7F0000:error:1E800067:HTTP routines:OSSL_HTTP_REQ_CTX_exchange:error receiving:"
    "../crypto/http/http_client.c:940:\n")
OPENSSL_35_CONTENT_TYPE = (
    f"\n{FAILED}\n"
    "4077902EB87F0000:error:1E800076:HTTP routines:OSSL_HTTP_REQ_CTX_nbio:unexpected content "
    "type:../crypto/http/http_client.c:841:expected=application/timestamp-reply, "
    "actual=text/html;charset=utf-8\n"
    "4077902EB87F0000:error:1E800067:HTTP routines:OSSL_HTTP_REQ_CTX_exchange:error receiving:"
    "../crypto/http/http_client.c:1075:\n")
OPENSSL_35_NO_CONTENT_TYPE = (
    f"\n{FAILED}\n"
    "40470814377F0000:error:1E800079:HTTP routines:OSSL_HTTP_REQ_CTX_nbio:missing content type:"
    "../crypto/http/http_client.c:906:expected=application/timestamp-reply\n"
    "40470814377F0000:error:1E800067:HTTP routines:OSSL_HTTP_REQ_CTX_exchange:error receiving:"
    "../crypto/http/http_client.c:1075:\n")
REFUSAL = ("Timestamping failed: status 2\nunacceptable policy requested\n"
           "RFC 3161 timestamping failed\n")


class SigningReason(unittest.TestCase):
    def test_what_the_timestamp_server_answered_is_named_with_either_openssl(self):
        cases = [
            ("OpenSSL 3.0, HTTP 500", OPENSSL_30_STATUS,
             f"{FAILED} (the server answered HTTP 500 Time stamping out of order)"),
            ("OpenSSL 3.5, HTTP 500 with an HTML page", OPENSSL_35_CONTENT_TYPE,
             f"{FAILED} (the server answered text/html;charset=utf-8, not "
             "application/timestamp-reply: an error page, not a timestamp)"),
            ("OpenSSL 3.5, HTTP 500 without a content type", OPENSSL_35_NO_CONTENT_TYPE,
             f"{FAILED} (the server answered without a content type, not "
             "application/timestamp-reply: not a timestamp)"),
            ("a refusal with a status text", REFUSAL,
             "Timestamping failed: status 2 (unacceptable policy requested)"),
        ]
        for case, stderr, expected in cases:
            with self.subTest(case=case):
                stdout = f"Connecting to {URL}\nFailed\n"
                self.assertEqual(expected, signing_reason(stderr, stdout))

    def test_a_failure_without_a_server_is_the_tools_own_first_line(self):
        self.assertEqual("Failed to read key or certificates",
                         signing_reason("", "Failed to read key or certificates\nFailed\n"))


if __name__ == "__main__":
    unittest.main()
