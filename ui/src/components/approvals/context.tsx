import { createContext, useContext } from 'react';
import type { ApprovalsList } from '../../api/replies/approvals';
import type { Bot } from '../../api/replies/bots';

// What the Approvals screen and the chat's request, question, e-mail and
// content cards share with the bots home: its one approvals poll, the bots,
// the active bot, the reloads after an answer, the run follower and the way
// to the Approvals screen.

export interface ChatApprovals {
  botId: string | null;
  botName: string;
  bots: Bot[];
  list: ApprovalsList | null;
  /** The approvals list alone, asked again. */
  reloadList: () => void;
  /** After an answer: the conversation, the bot list and the approvals list. */
  reload: () => void;
  follow: (botId: string, run: string) => void;
  openApprovals: () => void;
}

const Context = createContext<ChatApprovals>({
  botId: null, botName: 'Your bot', bots: [], list: null, reloadList: () => {}, reload: () => {}, follow: () => {}, openApprovals: () => {},
});

export const ApprovalsProvider = Context.Provider;
export const useChatApprovals = () => useContext(Context);
