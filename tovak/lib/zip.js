'use strict';
// Zip files of the assistant setup transfer, written and read with Node's own
// zlib. Reading takes a zip from anywhere (another machine, a download), so
// it is checked whole before any of it is used: a zip is refused when its
// directory cannot be found or does not add up, when it holds too many
// entries or too many bytes once unpacked, when an entry's name could point
// outside the folder it is unpacked into, or when an entry is a link.

const zlib = require('node:zlib');
const { UserError } = require('./errors');

const MAX_ENTRIES = 5000;
const MAX_UNPACKED_BYTES = 200 * 1024 * 1024;

const LOCAL_SIG = 0x04034b50;
const CENTRAL_SIG = 0x02014b50;
const END_SIG = 0x06054b50;
const STORED = 0;
const DEFLATED = 8;
const UTF8_FLAG = 0x0800;
const S_IFMT = 0o170000;
const S_IFLNK = 0o120000;
const S_IFREG = 0o100000;
const MADE_BY_UNIX = 3;

// The date fields of a zip entry (MS-DOS format, local time).
function dosTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | Math.floor(date.getSeconds() / 2);
  const day = ((Math.max(date.getFullYear(), 1980) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return { time, day };
}

// A zip of `entries` [{name, data (Buffer)}], each deflated.
function writeZip(entries, now = new Date()) {
  const { time, day } = dosTime(now);
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data } of entries) {
    const nameBytes = Buffer.from(name, 'utf8');
    const packed = zlib.deflateRawSync(data);
    const crc = zlib.crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(LOCAL_SIG, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(UTF8_FLAG, 6);
    local.writeUInt16LE(DEFLATED, 8);
    local.writeUInt16LE(time, 10);
    local.writeUInt16LE(day, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    local.writeUInt16LE(0, 28);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(CENTRAL_SIG, 0);
    central.writeUInt16LE((MADE_BY_UNIX << 8) | 20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(UTF8_FLAG, 8);
    central.writeUInt16LE(DEFLATED, 10);
    central.writeUInt16LE(time, 12);
    central.writeUInt16LE(day, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(((S_IFREG | 0o644) << 16) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, packed);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(END_SIG, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

function refused(why) {
  return new UserError(`This zip cannot be used: ${why}.`);
}

// A name that stays inside the folder it is unpacked into.
function safeEntryName(name) {
  if (name === '' || name.includes('\0') || name.includes('\\')) return false;
  if (name.startsWith('/') || /^[A-Za-z]:/.test(name)) return false;
  return !name.split('/').some((part) => part === '..');
}

function findEnd(bytes) {
  const lowest = Math.max(0, bytes.length - 22 - 0xffff);
  for (let i = bytes.length - 22; i >= lowest; i -= 1) {
    if (bytes.readUInt32LE(i) === END_SIG && i + 22 + bytes.readUInt16LE(i + 20) === bytes.length) return i;
  }
  return -1;
}

// The entries of a zip as a Map from name to its bytes, checked whole first.
// Folder entries (names ending in "/") are left out, and so are those that
// `want(name)` declines: they are neither unpacked nor counted.
function readZip(bytes, { maxEntries = MAX_ENTRIES, maxUnpacked = MAX_UNPACKED_BYTES, want = null } = {}) {
  const end = bytes.length >= 22 ? findEnd(bytes) : -1;
  if (end < 0) throw refused('it is not a zip file, or it is cut short');
  const count = bytes.readUInt16LE(end + 10);
  const dirSize = bytes.readUInt32LE(end + 12);
  const dirStart = bytes.readUInt32LE(end + 16);
  if (count === 0xffff || dirStart === 0xffffffff) throw refused('it uses a zip format Norva does not read');
  if (count > maxEntries) throw refused(`it holds more than ${maxEntries} entries`);
  if (dirStart + dirSize > end) throw refused('its directory is damaged');
  const listed = [];
  let total = 0;
  let p = dirStart;
  for (let n = 0; n < count; n += 1) {
    if (p + 46 > end || bytes.readUInt32LE(p) !== CENTRAL_SIG) throw refused('its directory is damaged');
    const flags = bytes.readUInt16LE(p + 8);
    const method = bytes.readUInt16LE(p + 10);
    const crc = bytes.readUInt32LE(p + 16);
    const packedSize = bytes.readUInt32LE(p + 20);
    const size = bytes.readUInt32LE(p + 24);
    const nameLen = bytes.readUInt16LE(p + 28);
    const extraLen = bytes.readUInt16LE(p + 30);
    const commentLen = bytes.readUInt16LE(p + 32);
    const madeBy = bytes.readUInt16LE(p + 4) >> 8;
    const external = bytes.readUInt32LE(p + 38);
    const localAt = bytes.readUInt32LE(p + 42);
    if (p + 46 + nameLen > end) throw refused('its directory is damaged');
    const name = bytes.subarray(p + 46, p + 46 + nameLen).toString('utf8');
    p += 46 + nameLen + extraLen + commentLen;
    if (!safeEntryName(name)) throw refused(`the entry ${JSON.stringify(name)} would be placed outside its folder`);
    if (madeBy === MADE_BY_UNIX && ((external >>> 16) & S_IFMT) === S_IFLNK) {
      throw refused(`the entry ${JSON.stringify(name)} is a link`);
    }
    if (want !== null && !want(name)) continue;
    if (flags & 0x1) throw refused('it is encrypted');
    if (method !== STORED && method !== DEFLATED) throw refused('it uses a compression Norva does not read');
    total += size;
    if (total > maxUnpacked) throw refused(`it unpacks to more than ${Math.round(maxUnpacked / 1048576)} MiB`);
    listed.push({ name, method, crc, packedSize, size, localAt });
  }
  const out = new Map();
  for (const e of listed) {
    if (e.name.endsWith('/')) continue;
    if (out.has(e.name)) throw refused(`the entry ${JSON.stringify(e.name)} appears twice`);
    const at = e.localAt;
    if (at + 30 > dirStart || bytes.readUInt32LE(at) !== LOCAL_SIG) throw refused('an entry is damaged');
    const dataAt = at + 30 + bytes.readUInt16LE(at + 26) + bytes.readUInt16LE(at + 28);
    if (dataAt + e.packedSize > dirStart) throw refused('an entry is cut short');
    const packed = bytes.subarray(dataAt, dataAt + e.packedSize);
    let data;
    try {
      // The declared size bounds the output, so a lying entry cannot unpack without end.
      data = e.method === STORED ? Buffer.from(packed) : zlib.inflateRawSync(packed, { maxOutputLength: Math.max(e.size, 1) });
    } catch {
      throw refused('an entry is damaged');
    }
    if (data.length !== e.size || zlib.crc32(data) !== e.crc) throw refused('an entry is damaged');
    out.set(e.name, data);
  }
  return out;
}

module.exports = { MAX_ENTRIES, MAX_UNPACKED_BYTES, writeZip, readZip, safeEntryName };
