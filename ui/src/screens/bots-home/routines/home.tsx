import { botsCall } from '../../../api/bots';
import { usePolled } from '../../../api/latest';
import { readBotsList } from '../../../api/replies/bots';
import type { HomeScreenProps } from '../../../frame/screens';
import RoutinesScreen from './RoutinesScreen';

// The Routines screen as a screen of the bots home: it reads the bots
// itself and hands messages to the home's send, then shows that bot's chat.

const BOTS_MS = 6000;

export default function RoutinesHome(props: HomeScreenProps) {
  const list = usePolled(async () => readBotsList(await botsCall('bots_list')), BOTS_MS);
  const send = (botId: string, text: string) => {
    if (props.send) props.send(botId, text);
    else void botsCall('bots_send', { id: botId, text, attachments: [] }).catch(() => {});
    props.openBot(botId);
  };
  return <RoutinesScreen bots={list.data?.bots ?? []} deviceId={list.data?.device?.id ?? null} send={send} openBot={(id) => props.openBot(id)} {...(props.draft ? { draft: props.draft } : {})} />;
}
