export { UpdateDialog } from "./UpdateDialog";
