import { ScreenSlot } from '../../frame/screens';

/** The Claude set-up screen: until it is built, its place is an empty region with its name. */
export default function ClaudeSetup() {
  return <ScreenSlot name="claude" label="Claude" />;
}
