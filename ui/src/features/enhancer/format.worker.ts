// The result view's formatting worker (see display-former.ts).
import { answerFormatJob, type FormatJob } from "./format-job";

self.onmessage = (event: MessageEvent<FormatJob>) => answerFormatJob(event.data, (answer) => self.postMessage(answer));
