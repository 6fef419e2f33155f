import { ScreenSlot } from '../../frame/screens';

/** The notes browser: until it is built, its place is an empty region with its name. */
export default function Notes() {
  return <ScreenSlot name="notes" label="Notes" />;
}
