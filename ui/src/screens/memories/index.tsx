import { ScreenSlot } from '../../frame/screens';

/** The memories screen: until it is built, its place is an empty region with its name. */
export default function Memories() {
  return <ScreenSlot name="memories" label="Memories" />;
}
