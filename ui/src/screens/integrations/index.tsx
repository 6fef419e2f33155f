import { ScreenSlot } from '../../frame/screens';

/** The connections page: until it is built, its place is an empty region with its name. */
export default function Connections() {
  return <ScreenSlot name="integrations" label="Connections" />;
}
