section S;
shared f = (x as number) => x * 2;
/* a comment */ shared t = #table({"a"}, {{1}});
