import { ScreenSlot } from '../../frame/screens';

/** The library: until it is built, its place is an empty region with its name. */
export default function Library() {
  return <ScreenSlot name="library" label="Library" />;
}
