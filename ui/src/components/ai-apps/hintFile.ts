import { api, errorText } from '../../api/call';
import { isObj, str } from '../../lib/json';
import { addHintBlock, hintPath, isMissingFile, removeHintBlock, type HintTarget } from './hintBlock';

// Writing and removing the hint block in an assistant's instruction file. A
// file that cannot be read safely is never written: only "not there yet"
// counts as empty.

export type HintWrite = { ok: true; message: string } | { ok: false; message: string };

async function readText(path: string): Promise<{ text: string } | { error: string }> {
  try {
    const reply = await api.readFile(path);
    return { text: (isObj(reply) ? str(reply.content) : str(reply)) ?? '' };
  } catch (e) {
    const error = errorText(e);
    return isMissingFile(error) ? { text: '' } : { error };
  }
}

export async function addHint(home: string, target: HintTarget): Promise<HintWrite> {
  const path = hintPath(home, target);
  const read = await readText(path);
  if ('error' in read) return { ok: false, message: `Could not read ${target.label} safely, so nothing was changed.` };
  try {
    await api.writeFile(path, addHintBlock(read.text));
  } catch (e) {
    return { ok: false, message: `Could not update ${target.label}: ${errorText(e)}` };
  }
  return {
    ok: true,
    message: `Added a Norva hint to ${target.label}. ${target.app} will know to use Norva. Restart it to pick up the change.`,
  };
}

/** Takes the block out again; every failure is ignored, and a file without a block is not written. */
export async function removeHint(home: string, target: HintTarget): Promise<void> {
  const path = hintPath(home, target);
  const read = await readText(path);
  if ('error' in read) return;
  const next = removeHintBlock(read.text);
  if (next === null) return;
  await api.writeFile(path, next).catch(() => {});
}
