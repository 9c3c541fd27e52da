#!/usr/bin/env bash
# Rebuilds the encrypted fixtures (password "pw") from independent writers:
#   biff/lo_rc4_pw.xls                      LibreOffice, "MS Excel 97" with a password (RC4)
#   openxml/encrypted/plain.xlsx            LibreOffice, from a three-row CSV
#   openxml/encrypted/agile_aes256_sha512.xlsx, standard_aes128.xlsx
#                                           the npm package officecrypto-tool encrypting plain.xlsx
# Needs: libreoffice-calc-nogui + python3-uno, node with officecrypto-tool installed in
# OCT_DIR (default /tmp/oct: `npm install officecrypto-tool` there).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
oct=${OCT_DIR:-/tmp/oct}
scratch=$(mktemp -d)
cd "$scratch"
printf 'Name;Amount;Note\r\nАлиса;12.5;секрет\r\nBob;-3;"a;b"\r\n' > plain.csv
soffice --headless --infilter='CSV:59,34,76,1' --convert-to 'xlsx:Calc MS Excel 2007 XML' plain.csv >/dev/null
cp plain.xlsx "$here/openxml/encrypted/plain.xlsx"

profile=$(mktemp -d)
soffice --headless --norestore "-env:UserInstallation=file://$profile" \
  --accept="socket,host=127.0.0.1,port=2083;urp;" &
soffice_pid=$!
/usr/bin/python3 - "$scratch/plain.xlsx" "$here/biff/lo_rc4_pw.xls" <<'PY'
import os, sys, time, uno
from com.sun.star.beans import PropertyValue
def prop(name, value):
    p = PropertyValue(); p.Name = name; p.Value = value; return p
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(60):
    try:
        ctx = resolver.resolve("uno:socket,host=127.0.0.1,port=2083;urp;StarOffice.ComponentContext"); break
    except Exception: time.sleep(0.5)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(sys.argv[1]), "_blank", 0, (prop("Hidden", True),))
doc.storeToURL(uno.systemPathToFileUrl(sys.argv[2]), (prop("FilterName", "MS Excel 97"), prop("Password", "pw")))
doc.close(True)
PY
kill $soffice_pid; wait $soffice_pid 2>/dev/null || true
rm -rf "$profile"

node - "$oct" plain.xlsx "$here/openxml/encrypted" <<'JS'
const [oct, plain, out] = process.argv.slice(2);
const oc = require(oct + '/node_modules/officecrypto-tool');
const fs = require('fs');
const input = fs.readFileSync(plain);
fs.writeFileSync(out + '/agile_aes256_sha512.xlsx', oc.encrypt(input, {password: 'pw'}));
fs.writeFileSync(out + '/standard_aes128.xlsx', oc.encrypt(input, {password: 'pw', type: 'standard'}));
JS
rm -rf "$scratch"
