procedure Before(Sender: TfrxComponent);
begin
  if (<Line#> = 3) and Engine.FinalPass then
    Engine.NewPage;
end;
procedure Footer(Sender: TfrxComponent);
begin
  while Engine.FreeSpace > 40 do
    Engine.ShowBand(Child1);
end;
begin
end.
