import { ScreenSlot } from '../../frame/screens';

/** The marketplace of shared set-ups: until it is built, its place is an empty region with its name. */
export default function Marketplace() {
  return <ScreenSlot name="marketplace" label="Marketplace" />;
}
