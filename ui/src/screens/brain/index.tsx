import { ScreenSlot } from '../../frame/screens';

/** The brain pages: until it is built, its place is an empty region with its name. */
export default function BrainPages() {
  return <ScreenSlot name="brain" label="Brain pages" />;
}
