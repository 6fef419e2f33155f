import { callCommand } from '../../api/call';
import { isObj } from '../../lib/json';
import { readJson, readString, STORAGE_KEYS, writeJson, writeString } from '../../lib/storage';

// The Spine (the strip of bots on the screen edge) as stored and applied. The
// Accessibility prompt that making room needs is asked for once only, the
// first time the room is switched on, so the system is not nagged.

export interface SpinePrefs {
  on: boolean;
  edge: 'left' | 'right';
  room: boolean;
}

export interface RoomStatus {
  supported: boolean;
  trusted: boolean;
}

export function readSpine(raw: unknown = readJson<unknown>(STORAGE_KEYS.spine, null)): SpinePrefs {
  const o = isObj(raw) ? raw : {};
  return { on: o.on === true, edge: o.edge === 'right' ? 'right' : 'left', room: o.room !== false };
}

export function readRoom(reply: unknown): RoomStatus {
  const o = isObj(reply) ? reply : {};
  return { supported: o.supported === true, trusted: o.trusted === true };
}

/** Store the change merged into what is stored, apply it, and answer the room status. */
export async function applySpine(change: Partial<SpinePrefs>): Promise<{ prefs: SpinePrefs; room: RoomStatus }> {
  const prefs = { ...readSpine(), ...change };
  writeJson(STORAGE_KEYS.spine, prefs);
  await callCommand('spine_set', { on: prefs.on, edge: prefs.edge });
  const roomOn = prefs.on && prefs.room;
  const prompt = roomOn && readString(STORAGE_KEYS.spineRoomAsked) !== '1';
  if (prompt) writeString(STORAGE_KEYS.spineRoomAsked, '1');
  const room = readRoom(await callCommand('spine_room', { on: roomOn, prompt }));
  return { prefs, room };
}

/** Ask the room status again, never prompting. */
export async function roomStatus(): Promise<RoomStatus> {
  const prefs = readSpine();
  return readRoom(await callCommand('spine_room', { on: prefs.on && prefs.room, prompt: false }));
}
