import { ScreenSlot } from '../../frame/screens';

/** The bots home: until it is built, its place is an empty region with its name. */
export default function BotsHome() {
  return <ScreenSlot name="bots-home" label="Bots" />;
}
