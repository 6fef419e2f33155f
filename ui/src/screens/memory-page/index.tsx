import { MemoryPage } from './MemoryPage';

// The memory page as a screen of its own: the bots home shows it as its
// "Memory" screen, handing it the props of `MemoryPageProps`.
export default MemoryPage;
