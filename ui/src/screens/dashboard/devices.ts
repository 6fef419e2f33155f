import type { ChoiceReply, MultideviceStatus } from '../../api/replies/aiApps';
import { joinNames, plural } from '../../components/ai-apps/logic';

// The wording of the several-computers prompt.

const PLATFORM_NAMES = { macos: 'Mac', windows: 'Windows', linux: 'Linux' } as const;

type Device = MultideviceStatus['devices'][number];

export function deviceName(d: Device): string {
  const platform = d.platform ? PLATFORM_NAMES[d.platform] : null;
  if (d.label && platform) return `${d.label} (${platform})`;
  if (d.label) return d.label;
  return platform ? `your other ${platform}` : 'another computer';
}

export const otherDevices = (s: MultideviceStatus): Device[] => s.devices.filter((d) => d.active && !d.isThisDevice);

export interface PromptTexts {
  lead: string;
  body: string;
}

/** The question asked when this computer keeps its memories apart from the others. */
export function choicePrompt(s: MultideviceStatus): PromptTexts {
  const others = otherDevices(s);
  const n = Math.max(others.length, 1);
  return {
    lead: `You're using Norva on ${n === 1 ? 'another computer' : `${n} other computers`}`,
    body: `This computer keeps its memories to itself, so your AI apps here can't see anything from ${
      n === 1 ? deviceName(others[0] ?? { label: null, platform: null, isThisDevice: false, active: true }) : 'them'
    }. Which would you prefer?`,
  };
}

/** The notice shown when the computers already share one set. */
export function reachAnywhere(s: MultideviceStatus): PromptTexts {
  const others = Math.max(otherDevices(s).length, 1);
  const lead = `Your ${others === 1 ? 'two computers share' : `${others + 1} computers share`} one set of memories`;
  const waiting = s.othersNotSyncing;
  if (waiting.length > 0) {
    const one = waiting.length === 1;
    return {
      lead,
      body: `${joinNames(waiting)} ${one ? 'is' : 'are'} not sharing yet. Open Norva on ${one ? 'that computer' : 'those computers'} and turn on Cloud sync to include ${one ? 'it' : 'them'}.`,
    };
  }
  return {
    lead,
    body: "Your AI apps here already see everything from all of them. To reach these memories without opening Norva, from a browser or a computer that doesn't have it installed, you can connect Norva's Cloud MCP instead of the local one.",
  };
}

export const CHOICE_FAILED = 'That did not work. Please try again.';

/** What the prompt says after a choice was answered. */
export function choiceAnswer(choice: 'unified' | 'separate', reply: ChoiceReply & { ok: true }, otherActiveCount: number): string {
  if (choice === 'separate') return 'Got it. This computer keeps its own separate memories.';
  const n = reply.pulled;
  if (n <= 0) return 'Done. This computer now shares one set of memories with your others.';
  return `Done. ${plural(n, 'memory', 'memories')} from your other computer${otherActiveCount > 1 ? 's' : ''} ${n === 1 ? 'is' : 'are'} now on this one.`;
}
