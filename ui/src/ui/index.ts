// The interface's shared kit: import from here (`import { Button, Icon } from '../../ui'`).
export { Icon, ICON_NAMES, type IconName, type IconProps } from './Icon';
export { Button, IconButton, type ButtonProps, type ButtonVariant, type IconButtonProps } from './Button';
export { Dialog, type DialogProps } from './Dialog';
export { Menu, type MenuEntry, type MenuItem, type MenuProps } from './Menu';
export { toasts, useToast, type Toast, type ToastInput } from './Toast';
export { EmptyState, ErrorLine, Spinner, VisuallyHidden, type EmptyStateProps } from './Feedback';
export { Tabs, type TabItem, type TabsProps } from './Tabs';
export { Checkbox, SearchField, Switch, TextField, type CheckboxProps, type SearchFieldProps, type SwitchProps, type TextFieldProps } from './Fields';
export { VirtualList, type VirtualListHandle, type VirtualListProps } from './VirtualList';
export { cx } from './util';
