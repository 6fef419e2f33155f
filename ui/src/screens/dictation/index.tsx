import { ScreenSlot } from '../../frame/screens';

/** The dictation screen: until it is built, its place is an empty region with its name. */
export default function Dictation() {
  return <ScreenSlot name="dictation" label="Dictation" />;
}
