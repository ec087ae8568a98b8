import("./chunk.js").then((m) => m.run());
