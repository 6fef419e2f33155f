import { ScreenSlot } from '../../frame/screens';

/** The team screen: until it is built, its place is an empty region with its name. */
export default function Team() {
  return <ScreenSlot name="team" label="Teams" />;
}
