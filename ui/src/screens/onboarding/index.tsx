import { ScreenSlot } from '../../frame/screens';

/** The onboarding: until it is built, its place is an empty region with its name. */
export default function Onboarding() {
  return <ScreenSlot name="onboarding" label="Onboarding" />;
}
