import "@/kit/styles.css";
import { startPage } from "./start-page";

startPage();
