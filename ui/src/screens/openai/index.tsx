import { ScreenSlot } from '../../frame/screens';

/** The Claude to Codex bridge screen: until it is built, its place is an empty region with its name. */
export default function CodexBridge() {
  return <ScreenSlot name="openai" label="OpenAI" />;
}
