import { ScreenSlot } from '../../frame/screens';

/** The inbox review: until it is built, its place is an empty region with its name. */
export default function InboxReview() {
  return <ScreenSlot name="inbox" label="Inbox" />;
}
