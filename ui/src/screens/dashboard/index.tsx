import { ScreenSlot } from '../../frame/screens';

/** The dashboard: until it is built, its place is an empty region with its name. */
export default function Dashboard() {
  return <ScreenSlot name="dashboard" label="Dashboard" />;
}
