import { ScreenSlot, type FeatureRequestProps } from '../../frame/screens';

/** The request page of a gated feature: until it is built, an empty region named after the feature. */
export default function FeatureRequest({ feature }: FeatureRequestProps) {
  return <ScreenSlot name="feature-request" label={feature.label} />;
}
