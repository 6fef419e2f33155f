import { createContext, useContext } from 'react';
import type { ApprovalsList } from '../../../api/replies/approvals';

// What the chat's request, question, e-mail and content cards need from the
// bots home: the active bot, the reloads after an answer, the run follower
// and the way to the Approvals screen.

export interface ChatApprovals {
  botId: string | null;
  botName: string;
  list: ApprovalsList | null;
  /** After an answer: the conversation, the bot list and the approvals list. */
  reload: () => void;
  follow: (botId: string, run: string) => void;
  openApprovals: () => void;
}

const Context = createContext<ChatApprovals>({
  botId: null, botName: 'Your bot', list: null, reload: () => {}, follow: () => {}, openApprovals: () => {},
});

export const ApprovalsProvider = Context.Provider;
export const useChatApprovals = () => useContext(Context);
