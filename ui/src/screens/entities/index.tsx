import { ScreenSlot } from '../../frame/screens';

/** The entities screen: until it is built, its place is an empty region with its name. */
export default function Entities() {
  return <ScreenSlot name="entities" label="Entities" />;
}
