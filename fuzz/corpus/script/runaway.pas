procedure Before(Sender: TfrxComponent);
var S: String;
begin
  S := 'x';
  while True do S := S + S;
end;
procedure After(Sender: TfrxComponent);
begin
  After(Sender);
end;
begin
end.
