/** Set by the build from the feedback-address build setting. */
declare const __QB_FEEDBACK_ADDRESS__: string;
