import "@/kit/styles.css";
import { startPage } from "@/page/start-page";

startPage();
