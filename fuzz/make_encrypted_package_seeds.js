// Writes seeds for encrypted_package_fuzzer: Agile-encrypted packages with few
// password rounds (the target accepts at most 2000), password "pw", for each
// cipher and hash, written from MS-OFFCRYPTO 2.3.4.10-2.3.4.15 with node's
// crypto. Usage: node make_encrypted_package_seeds.js PLAIN.xlsx OUT_FOLDER
const crypto = require('crypto');
const fs = require('fs');
const [plainPath, out] = process.argv.slice(2);
const plain = fs.readFileSync(plainPath);
const hashNames = {SHA1: 'sha1', SHA256: 'sha256', SHA384: 'sha384', SHA512: 'sha512'};
const fit = (b, n) => Buffer.concat([b, Buffer.alloc(Math.max(0, n - b.length), 0x36)]).subarray(0, n);
const h = (name, ...parts) => { const d = crypto.createHash(hashNames[name]); parts.forEach(p => d.update(p)); return d.digest(); };
function enc(cipher, bits, key, iv, data) {
  const block = cipher === 'AES' ? 16 : 8;
  const padded = Buffer.concat([data, Buffer.alloc((block - data.length % block) % block)]);
  const c = crypto.createCipheriv(cipher === 'AES' ? `aes-${bits}-cbc` : 'des-ede3-cbc', key, iv);
  c.setAutoPadding(false);
  return Buffer.concat([c.update(padded), c.final()]);
}
for (const [cipher, bits, hash] of [['AES', 128, 'SHA1'], ['AES', 256, 'SHA512'], ['3DES', 192, 'SHA256']]) {
  const block = cipher === 'AES' ? 16 : 8, keyBytes = bits / 8, spins = 1000;
  const keySalt = crypto.randomBytes(16), pwSalt = crypto.randomBytes(16);
  const secret = crypto.randomBytes(keyBytes), input = crypto.randomBytes(16);
  let ph = h(hash, pwSalt, Buffer.from('pw', 'utf16le'));
  for (let i = 0; i < spins; i++) { const n = Buffer.alloc(4); n.writeUInt32LE(i); ph = h(hash, n, ph); }
  const keyFor = (bk) => fit(h(hash, ph, Buffer.from(bk, 'hex')), keyBytes);
  const iv = fit(pwSalt, block);
  const pkg = [Buffer.alloc(8)];
  pkg[0].writeBigUInt64LE(BigInt(plain.length));
  for (let at = 0, seg = 0; at < plain.length; at += 4096, seg++) {
    const n = Buffer.alloc(4); n.writeUInt32LE(seg);
    pkg.push(enc(cipher, bits, secret, fit(h(hash, keySalt, n), block), plain.subarray(at, at + 4096)));
  }
  const pkgBytes = Buffer.concat(pkg);
  const hmacKey = crypto.randomBytes(h(hash).length);
  const hmac = crypto.createHmac(hashNames[hash], hmacKey).update(pkgBytes).digest();
  const ivFor = (bk) => fit(h(hash, keySalt, Buffer.from(bk, 'hex')), block);
  const b64 = (b) => b.toString('base64');
  const common = ` blockSize="${block}" keyBits="${bits}" hashSize="${h(hash).length}" cipherAlgorithm="${cipher}" cipherChaining="ChainingModeCBC" hashAlgorithm="${hash}"`;
  const xml = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password"><keyData saltSize="16"${common} saltValue="${b64(keySalt)}"/><dataIntegrity encryptedHmacKey="${b64(enc(cipher, bits, secret, ivFor('5fb2ad010cb9e1f6'), hmacKey))}" encryptedHmacValue="${b64(enc(cipher, bits, secret, ivFor('a0677f02b22c8433'), hmac))}"/><keyEncryptors><keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password"><p:encryptedKey spinCount="${spins}" saltSize="16"${common} saltValue="${b64(pwSalt)}" encryptedVerifierHashInput="${b64(enc(cipher, bits, keyFor('fea7d2763b4b9e79'), iv, input))}" encryptedVerifierHashValue="${b64(enc(cipher, bits, keyFor('d7aa0f6d3061344e'), iv, h(hash, input)))}" encryptedKeyValue="${b64(enc(cipher, bits, keyFor('146e0be7abacd0d6'), iv, secret))}"/></keyEncryptor></keyEncryptors></encryption>`;
  const info = Buffer.concat([Buffer.from([4, 0, 4, 0, 0x40, 0, 0, 0]), Buffer.from(xml)]);
  const len = Buffer.alloc(2); len.writeUInt16LE(info.length);
  fs.writeFileSync(`${out}/agile_${cipher}${bits}_${hash}_1000_rounds`, Buffer.concat([len, info, pkgBytes]));
}
